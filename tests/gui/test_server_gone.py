"""What the window does when the timing server goes away while its pages are shown: back to
the start page (said on standard error), and back to the timing page once the server answers
again. Own pages stay where they are. The stand-in server closes every connection after its
answer, so nothing of it outlives its stop, as when a real server ends."""

import sys
import time
from pathlib import Path

from zelvarion_testing import gui
from zelvarion_testing.program import Workspace

sys.path.insert(0, str(Path(__file__).resolve().parent))

import bridge_support as bs  # noqa: E402

TIMING_COLOUR = (0xC8, 0x1E, 0x5A)
OWN_COLOUR = (0x1E, 0x8C, 0x50)
# The promise: the window follows the server within 5 seconds.
FOLLOW_TIMEOUT = 5.0
NOT_ANSWERING = "[KOVRA] ⚠ Server antwortet nicht mehr (2 Prüfungen ohne Antwort) - zurück zur Startseite"


def timing_server(script: str = "") -> gui.PageServer:
    return gui.PageServer(gui.coloured_page(TIMING_COLOUR, script), keep_alive=False)


def shell_lines(text: str) -> list[str]:
    """The shell's own lines of a standard error, without what the toolkit may add."""
    return [line for line in text.splitlines() if line.startswith("[KOVRA]")]


def stderr_lines(workspace, run_index: int = 0) -> list[str]:
    return shell_lines(workspace.stderr_of(run_index))


def shown_then_stopped(workspace, server: gui.PageServer):
    """Starts the shell while server answers, waits for the timing page, then stops server."""
    server.start()
    try:
        run = workspace.start(workspace.program_folder())
        run.wait_for_ui()
        window = gui.wait_for_main_window(run.pid)
        gui.wait_for_colour(window, TIMING_COLOUR, name="timing-page")
    finally:
        server.stop()
    return run, window


def test_the_window_follows_the_server_away_and_back_and_still_asks_before_closing(workspace):
    run, window = shown_then_stopped(workspace, timing_server())
    gui.wait_for_start_page(window, timeout=FOLLOW_TIMEOUT, name="server-gone")
    assert stderr_lines(workspace) == [NOT_ANSWERING]

    with timing_server():
        gui.wait_for_colour(window, TIMING_COLOUR, timeout=FOLLOW_TIMEOUT, name="server-back")
    gui.wait_for_start_page(window, timeout=FOLLOW_TIMEOUT, name="server-gone-again")
    assert stderr_lines(workspace) == [NOT_ANSWERING, NOT_ANSWERING]

    # The close question is unchanged on the start page shown after a loss.
    gui.request_close(window)
    (question,) = gui.wait_for_windows(run.pid, gui.QUESTION_TITLE)
    gui.press(question, "alt+y")
    assert gui.wait_for_exit(run) == 0


def test_a_timing_page_that_cannot_be_reached_shows_the_start_page_not_an_error_page(workspace):
    # The timing page moves on to /weiter as soon as the server stops answering it, before
    # the shell's own checks could notice.
    moves_on_when_gone = """
        setInterval(() => fetch("/ping", { cache: "no-store" })
            .catch(() => { location.href = "/weiter"; }), 200);"""
    run, window = shown_then_stopped(workspace, timing_server(moves_on_when_gone))
    gui.wait_for_start_page(window, timeout=FOLLOW_TIMEOUT, name="navigation-failed")
    (line, *_) = stderr_lines(workspace)
    assert line.startswith("[KOVRA] ⚠ Server-Seite http://localhost:8787/weiter nicht erreichbar ("), line
    assert line.endswith(") - zurück zur Startseite"), line

    # And back once the server answers, as at start-up.
    with timing_server():
        gui.wait_for_colour(window, TIMING_COLOUR, timeout=FOLLOW_TIMEOUT, name="server-back")
    run.finish()


def test_an_own_page_is_never_left_because_the_server_is_down():
    space = Workspace(bs.test_pages_binary())
    server = gui.PageServer("<script>location.replace('kovra://localhost/own-colour.html')</script>",
                            keep_alive=False).start()
    try:
        run = space.run(space.program_folder(), env=gui.user_environment(space.root / "user"),
                        stderr=space.root / "stderr.txt")
        run.wait_for_ui()
        window = gui.wait_for_main_window(run.pid)
        gui.wait_for_colour(window, OWN_COLOUR, name="own-page")
        server.stop()
        # Three of the shell's check intervals and more.
        time.sleep(7.0)
        gui.wait_for_colour(window, OWN_COLOUR, timeout=1.0, name="own-page-kept")
        run.finish()
        assert shell_lines((space.root / "stderr.txt").read_text()) == []
    finally:
        server.stop()
        space.cleanup()
