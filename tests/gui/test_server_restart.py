"""A timing server lost in the middle of a race, started again from the window: after the
window went back to the start page and nobody answered for a few seconds, a notice beside the
window offers "Zeitmessserver starten" as its default button. Pressing it runs the start-up's
own launch (probe first, the same console lines); the start page then hands over to the new
server and the notice goes by itself. A server that answers is never started twice."""

import json
import os
import shutil
import signal
import urllib.request

from zelvarion_testing import console, gui, net, procfs

TIMING_COLOUR = (0xC8, 0x1E, 0x5A)
CLOCK_PANEL = (0x12, 0x1D, 0x38)  # the real server.js page's race clock


def post(path: str, body: dict) -> dict:
    request = urllib.request.Request(f"http://{net.HOST}:{net.PORT}{path}", method="POST",
                                     data=json.dumps(body).encode(),
                                     headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=10) as answer:
        return json.load(answer)


def race_state() -> dict:
    with urllib.request.urlopen(f"http://{net.HOST}:{net.PORT}/state", timeout=10) as answer:
        return json.load(answer)


def shows_timing_ui(window: gui.Window) -> bool:
    """The real server's page: its clock panel near the top, and no spinner of the start page."""
    shot = gui.screenshot()
    box = gui.client_box(window)
    cx = box.x + box.width // 2
    clock = gui.Box(cx - 300, box.y + 40, 600, 140)
    panel = gui.pixels_where(shot, clock, lambda p: gui.close_to(p, CLOCK_PANEL, 2))
    return len(panel) > 5000 and not gui.start_page_look(shot, box).shown


def wait_for_timing_ui(window: gui.Window, name: str) -> None:
    try:
        gui.wait_until(lambda: shows_timing_ui(window), gui.WINDOW_TIMEOUT, "the timing UI", 0.25)
    except AssertionError as error:
        raise AssertionError(f"{error}; last screenshot: {gui.save_screenshot(gui.screenshot(), name)}") from None


def lines_after(run, count: int) -> list[str]:
    return [line.decode() for _, line in run.lines[count:]]


def wait_for_lines(run, line: str, count: int) -> None:
    wanted = (line + "\n").encode()
    gui.wait_until(lambda: [seen for _, seen in run.lines].count(wanted) >= count, 30.0,
                   f"{count} line(s) {line!r}")


def press_until_taken(notice: gui.Window, run, before: int) -> None:
    """Presses Enter in the notice until the program answers with a console line: the window
    manager may make the notice active a moment before its keyboard focus is there."""
    for _ in range(5):
        gui.press(notice, "Return")
        try:
            gui.wait_until(lambda: len(run.lines) > before, 5.0, "a console line after Enter")
            return
        except AssertionError:
            continue
    raise AssertionError("the notice did not take Enter")


def test_a_crashed_server_is_started_again_from_the_notice_with_the_race_kept(workspace, binary):
    program = workspace.program_folder()
    script = program / "server.js"
    shutil.copy2(binary.parent / "server.js", script)
    data = workspace.root / "timing-data"
    data.mkdir()
    run = workspace.start(program, ZELVARION_DATA_DIR=str(data))
    run.wait_for_ui()
    first_pid = console.printed_pid(run.output)
    assert run.transcript() == console.started_and_ready("node", str(script), first_pid)
    window = gui.wait_for_main_window(run.pid)
    wait_for_timing_ui(window, "timing-ui-first")

    # The race before the crash.
    post("/api/start", {})
    post("/api/finish", {"bib": "42"})
    before = race_state()
    assert [f["bib"] for f in before["finishers"]] == ["42"]

    os.kill(first_pid, signal.SIGKILL)
    assert net.wait_for_port("refused", timeout=10.0)
    gui.wait_for_start_page(window, name="start-page-after-crash")
    (notice,) = gui.wait_for_windows(run.pid, gui.RESTART_NOTICE_TITLE)
    assert gui.transient_for(notice) == window.id
    assert "_NET_WM_WINDOW_TYPE_DIALOG" in gui.window_type(notice)
    # Nobody has started anything yet: the offer waits for the user.
    assert len(console.STARTED_PATTERN.findall(run.output)) == 1

    lines_before = len(run.lines)
    press_until_taken(notice, run, lines_before)
    wait_for_lines(run, console.READY, 2)  # the start-up's, and the launch's
    said = lines_after(run, lines_before)
    second_pid = int(console.STARTED_PATTERN.search(run.output[len(run.transcript()):]).group(1))
    # The start-up's own lines for a start, and nothing else.
    assert said == [line + "\n" for line in (
        console.CHECKING, console.NOT_RUNNING, console.starting_with("node"),
        console.script_line(str(script)), console.started(second_pid), console.WAITING,
        console.READY)]
    assert second_pid != first_pid
    # Detached as at start-up: not the shell's child, a session of its own.
    server = procfs.proc_stat(second_pid)
    shell = procfs.proc_stat(run.pid)
    assert server.ppid != run.pid
    assert server.session != shell.session
    assert procfs.cwd_of(second_pid) == str(program)

    # The start page hands over to the new server, and the notice goes by itself.
    wait_for_timing_ui(window, "timing-ui-after-restart")
    gui.wait_until(lambda: not gui.windows_of(run.pid, gui.RESTART_NOTICE_TITLE), gui.WINDOW_TIMEOUT,
                   "the notice gone once the server's page was shown")
    after = race_state()
    assert after["raceStart"] == before["raceStart"]
    assert after["finishers"] == before["finishers"]

    # A server that someone else started before the click: nothing is started.
    os.kill(second_pid, signal.SIGKILL)
    assert net.wait_for_port("refused", timeout=10.0)
    gui.wait_for_start_page(window, name="start-page-after-second-crash")
    (notice,) = gui.wait_for_windows(run.pid, gui.RESTART_NOTICE_TITLE)
    # It accepts connections and answers nothing, so the start page stays where it is.
    with net.TcpListener():
        lines_before = len(run.lines)
        press_until_taken(notice, run, lines_before)
        run.wait_for_line(console.ALREADY_RUNNING, timeout=30)
        assert lines_after(run, lines_before) == [console.CHECKING + "\n",
                                                  console.ALREADY_RUNNING + "\n"]
        assert gui.windows_of(run.pid, gui.RESTART_NOTICE_TITLE) == [notice]
    assert len(console.STARTED_PATTERN.findall(run.output)) == 2
    assert not [pid for pid in procfs.processes_in_own_namespace() if procfs.is_alive(pid)
                and any(str(script).encode() in part for part in procfs.cmdline_of(pid))]
    run.finish()


def test_one_launch_per_click_and_none_while_one_is_under_way(workspace):
    program = workspace.program_folder()
    (program / "server.js").write_text("// never run: the runtime stands in\n")
    runtime = workspace.fake_runtime(program / "portable-node" / "node", listen_after=None)
    with gui.PageServer(gui.coloured_page(TIMING_COLOUR), keep_alive=False):
        run = workspace.start(program)
        run.wait_for_ui()
        window = gui.wait_for_main_window(run.pid)
        gui.wait_for_colour(window, TIMING_COLOUR, name="timing-page")
    gui.wait_for_start_page(window, name="start-page-after-loss")
    (notice,) = gui.wait_for_windows(run.pid, gui.RESTART_NOTICE_TITLE)

    lines_before = len(run.lines)
    press_until_taken(notice, run, lines_before)
    # The runtime never answers: the launch waits its ten seconds, and Enter meanwhile does
    # nothing.
    run.wait_for_line(console.WAITING, timeout=30)
    gui.press(notice, "Return")
    run.wait_for_line(console.NO_ANSWER, timeout=30)
    run.wait_for_line(console.TRYING_ANYWAY, timeout=30)
    said = lines_after(run, lines_before)
    assert said.count(console.CHECKING + "\n") == 1, said
    assert len(runtime.wait_for_runs(1)) == 1
    assert gui.windows_of(run.pid, gui.RESTART_NOTICE_TITLE) == [notice]

    # Once that launch has ended, a click starts one more.
    lines_before = len(run.lines)
    press_until_taken(notice, run, lines_before)
    wait_for_lines(run, console.WAITING, 2)
    assert len(runtime.wait_for_runs(2)) == 2
    run.finish()
