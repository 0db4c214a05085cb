# Sourced by the run scripts: a virtual display (Xvfb) with a window manager (openbox) and a
# session bus of its own, and the wait for a window that has painted, then its screenshot.
# The sourcing script sets `me` (its name for messages), `workdir` (a temporary folder) and the
# array `pids` (what its clean-up ends, with end_started), and defines `fail`. The display and
# its window manager run in sessions of their own, so a Ctrl+C at the terminal reaches the script
# alone, which ends them after what runs on them: no client sees its display vanish.

DISPLAY_TIMEOUT=${RUN_SHELL_DISPLAY_TIMEOUT:-60}
WM_TIMEOUT=${RUN_SHELL_WM_TIMEOUT:-30}
WINDOW_TIMEOUT=${RUN_SHELL_WINDOW_TIMEOUT:-60}

start_virtual_display() {
    # Xvfb picks a free display number itself and writes it to the pipe once it accepts
    # clients, so there is nothing to guess and no race with another display starting.
    mkfifo "$workdir/display"
    setsid Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$workdir/display" \
        >"$workdir/xvfb.log" 2>&1 &
    local xvfb_pid=$!
    pids+=("$xvfb_pid")
    exec 4<"$workdir/display"
    local display_number=""
    read -r -t "$DISPLAY_TIMEOUT" display_number <&4 || true
    exec 4<&-
    if [ -z "$display_number" ]; then
        kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb ended at start: $(tail -n 5 "$workdir/xvfb.log")"
        fail "Xvfb did not report a display within $DISPLAY_TIMEOUT s"
    fi
    export DISPLAY=":$display_number"

    setsid openbox >"$workdir/openbox.log" 2>&1 &
    local openbox_pid=$!
    pids+=("$openbox_pid")
    local waited=0
    until wmctrl -m >/dev/null 2>&1; do
        kill -0 "$openbox_pid" 2>/dev/null ||
            fail "the window manager (openbox) ended at start: $(tail -n 5 "$workdir/openbox.log")"
        [ "$waited" -lt $((WM_TIMEOUT * 10)) ] ||
            fail "the window manager (openbox) did not come up on $DISPLAY within $WM_TIMEOUT s"
        sleep 0.1
        waited=$((waited + 1))
    done

    # A session bus of this display's own, ended with it, so nothing the program starts on the
    # bus outlives the script.
    local bus
    if bus=$(dbus-launch --sh-syntax 2>/dev/null); then
        eval "$bus"
        pids+=("$DBUS_SESSION_BUS_PID")
    fi
}

# Ends the processes of `pids`, the last started first, each gone before the next is asked.
end_started() {
    local at
    for ((at = ${#pids[@]} - 1; at >= 0; at--)); do
        kill "${pids[at]}" 2>/dev/null || true
        wait "${pids[at]}" 2>/dev/null || true
    done
}

# Waits while process $1 runs for its window titled "Zelvarion" to be mapped (the window
# manager lists it) and painted (it shows more than one colour: a web view that has not painted
# yet is blank), then saves a screenshot of the screen to $2 and says so.
screenshot_once_painted() {
    local program_pid=$1 screenshot=$2
    window=""
    local painted="" waited=0 colours
    while [ "$waited" -lt $((WINDOW_TIMEOUT * 5)) ]; do
        kill -0 "$program_pid" 2>/dev/null || break
        if [ -z "$window" ]; then
            # wmctrl fails as a whole when a window goes away while it lists them: try again.
            window=$(wmctrl -l 2>/dev/null | awk '$NF == "Zelvarion" { print $1; exit }' || true)
        fi
        if [ -n "$window" ]; then
            colours=$(import -window "$window" png:- 2>/dev/null | convert - -format %k info: 2>/dev/null || true)
            if [ "${colours:-0}" -gt 1 ]; then
                painted=yes
                break
            fi
        fi
        sleep 0.2
        waited=$((waited + 1))
    done
    if ! kill -0 "$program_pid" 2>/dev/null; then
        local code
        wait "$program_pid" && code=0 || code=$?
        fail "the program ended before its window was shown (exit code $code)"
    elif [ -z "$window" ]; then
        echo "$me: no window of the program was mapped within $WINDOW_TIMEOUT s; no screenshot" >&2
    elif [ -z "$painted" ]; then
        echo "$me: the window stayed blank for $WINDOW_TIMEOUT s; no screenshot" >&2
    elif settle && import -window root "$screenshot" 2>"$workdir/import.log"; then
        echo "Screenshot of the window: $screenshot"
    else
        echo "$me: the screenshot failed: $(cat "$workdir/import.log")" >&2
    fi
}

# The start page hands over to the timing page a moment after the server answers: wait, up to
# five seconds, for the window to look the same twice in a row (the start page's spinner never
# does, a loaded page soon does).
settle() {
    local previous="" current
    for _ in $(seq 10); do
        sleep 0.5
        current=$(import -window "$window" rgb:- 2>/dev/null | md5sum || true)
        [ "$current" = "$previous" ] && return 0
        previous=$current
    done
    return 0
}
