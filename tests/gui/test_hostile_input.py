"""Hostile text posted to the bridge from pages the shell does not own: the timing server's page
and a frame inside it flood the bridge with large posts of costly shapes (a hundred thousand
keys, a million open brackets, ten megabytes), with and without the key. The window must keep
answering meanwhile: the close question comes up in time and the program ends cleanly. A foreign
page that moves the window to an own page while it keeps sending gets nothing carried out."""

import time

from zelvarion_testing import gui

TIMING_COLOUR = (0xC8, 0x1E, 0x5A)
# Without the fix, one post of a hundred thousand keys held the event loop for about 23 s.
ANSWER_TIMEOUT = 10.0
MISSING_KEY_LINE = "received ipc message without a __KOVRA_INVOKE_KEY__"

# The same page serves the top document and its frame (every path gives it); the frame has no
# key and posts raw texts, the top document posts raw texts and keyed requests alike. Texts that
# hold a whole envelope without the key leave a line on standard error once read.
#
# The flood is paced by the shell's own answers: each round the frame and the top document post
# a text, then the top document a keyed request, whose refusal (to callback 2) comes once the
# shell has read all three, since a window's texts are read in order. The next round follows at
# once. So the shell is always busy reading, on any machine, while the texts waiting for it stay
# a round's worth; a fixed rate instead outruns a slow build, and then what the test sees is
# WebKit's queue of undelivered messages rather than the shell.
FLOOD_SCRIPT = r"""(function () {
const channel = window.webkit.messageHandlers.ipc;
function manyKeys(bytes, extra) {
    const object = Object.assign({}, extra);
    for (let at = 0, size = 2; size < bytes; at++) {
        const key = "k" + at;
        object[key] = 0;
        size += key.length + 5;
    }
    return object;
}
const request = { cmd: "kovra", __kovraModule: "App", message: { cmd: "getAppName" } };
const envelope = Object.assign({ callback: 1, error: 2 }, request);
const texts = [
    JSON.stringify(manyKeys(1 << 20, envelope)),
    "[".repeat(1 << 20),
    JSON.stringify({ deep: JSON.parse("[".repeat(100) + "]".repeat(100)), s: "\\u00e4\\n".repeat(1 << 18) }),
    JSON.stringify({ text: "x".repeat(10 << 20) }),
    JSON.stringify(manyKeys(10 << 20, envelope)),
];
window.floodRound = (round) => channel.postMessage(texts[round % texts.length]);
if (window !== window.top) return;

const frame = document.createElement("iframe");
frame.src = "/frame";
document.body.appendChild(frame);
const keyed = [manyKeys(1 << 20, envelope), manyKeys(10 << 20, envelope)];
let round = 0;
function next() {
    const inFrame = frame.contentWindow && frame.contentWindow.floodRound;
    if (typeof inFrame === "function") inFrame(round);
    window.floodRound(round);
    window.__KOVRA_IPC__(keyed[round % keyed.length]);
    round++;
}
window._2 = () => setTimeout(next, 0);
setTimeout(next, 0);
})();"""


def test_a_flood_of_hostile_posts_leaves_the_window_answering(workspace):
    with gui.PageServer(gui.coloured_page(TIMING_COLOUR, FLOOD_SCRIPT)) as server:
        run = workspace.start(workspace.program_folder())
        run.wait_for_ui()
        window = gui.wait_for_main_window(run.pid)
        gui.wait_for_colour(window, TIMING_COLOUR, name="flooding-page")
        server.wait_for("/frame")
        # Posts from the frame (no key) arrive and are read.
        # Long on a loaded machine in the sanitizer build: each post of the frame is megabytes.
        gui.wait_until(lambda: workspace.stderr_of(0).count(MISSING_KEY_LINE) >= 3, 180,
                       "three keyless posts read")

        for answer in ("alt+n", "alt+y"):
            asked = time.monotonic()
            gui.request_close(window)
            (question,) = gui.wait_for_windows(run.pid, gui.QUESTION_TITLE, timeout=ANSWER_TIMEOUT)
            print(f"close question after {time.monotonic() - asked:.2f} s")
            gui.press(question, answer)
            if answer == "alt+n":
                gui.wait_until(lambda: not gui.windows_of(run.pid, gui.QUESTION_TITLE), ANSWER_TIMEOUT,
                               "the question gone")
                assert gui.windows_of(run.pid, gui.TITLE) == [window]
        assert gui.wait_for_exit(run) == 0
        assert "AddressSanitizer" not in workspace.stderr_of(0)


# The timing page moves the window to the shell's own start page and keeps sending keyed
# requests to retitle the window while the navigation runs, before and after it commits. Only
# its first load does so; the start page hands the window back to it afterwards.
#
# Two hundred requests are always on their way: each answer sends the next, so the shell never
# runs out of them, on any machine. Sent at a fixed rate instead, they outrun a slow build, and
# the navigation then waits in WebKit's queue behind messages the shell has yet to read.
TAKEOVER_TITLE = "Übernommen"
TAKEOVER_SCRIPT = r"""
if (!sessionStorage.getItem("tried")) {
    sessionStorage.setItem("tried", "1");
    const retitle = () => window.__KOVRA_INVOKE__("kovra", {
        __kovraModule: "Window",
        message: { cmd: "manage", data: { cmd: { type: "setTitle", payload: "%s" } } },
    }).then(retitle, retitle);
    for (let at = 0; at < 200; at++) retitle();
    window.addEventListener("pagehide", () => { for (let at = 0; at < 500; at++) retitle(); });
    setTimeout(() => { location.href = "kovra://localhost/index.html"; }, 300);
}
""" % TAKEOVER_TITLE


def test_a_foreign_page_moving_to_an_own_page_gets_nothing_carried_out(workspace):
    with gui.PageServer(gui.coloured_page(TIMING_COLOUR, TAKEOVER_SCRIPT)) as server:
        run = workspace.start(workspace.program_folder())
        run.wait_for_ui()
        window = gui.wait_for_main_window(run.pid)
        titles = set()
        # The start page hands the window back to the timing page, loaded a second time.
        deadline = time.monotonic() + 60
        while len(server.seen("/")) < 2 and time.monotonic() < deadline:
            titles.update(w.title for w in gui.windows_of(run.pid))
            time.sleep(0.02)
        assert len(server.seen("/")) >= 2, "the start page did not hand the window back"
        gui.wait_for_colour(window, TIMING_COLOUR, name="timing-page-again")
        titles.update(w.title for w in gui.windows_of(run.pid))
        assert TAKEOVER_TITLE not in titles
        assert gui.windows_of(run.pid, gui.TITLE) == [window]

        gui.request_close(window)
        (question,) = gui.wait_for_windows(run.pid, gui.QUESTION_TITLE)
        gui.press(question, "alt+y")
        assert gui.wait_for_exit(run) == 0
