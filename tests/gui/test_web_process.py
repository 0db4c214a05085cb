"""The process that renders the window's pages is killed: the shell says so on standard error
and reloads the page, so the race screen comes back by itself; the close question still
works afterwards."""

import os
import signal

from zelvarion_testing import gui, procfs

TIMING_COLOUR = (0xC8, 0x1E, 0x5A)
RELOADED = "[KOVRA] ⚠ Web-Prozess des Fensters `main` abgestürzt - Seite wird neu geladen"


def web_processes(pid: int) -> list[int]:
    return [child.pid for child in procfs.children_of(pid)
            if child.state != "Z" and procfs.cmdline_of(child.pid)[:1] and
            procfs.cmdline_of(child.pid)[0].endswith(b"/WebKitWebProcess")]


def test_a_killed_web_process_brings_the_page_back(workspace):
    """Killed five times in a row, each time once the page is back: the page returns every
    time, one line each, and the shell keeps running."""
    kills = 5
    with gui.PageServer(gui.coloured_page(TIMING_COLOUR)) as server:
        run = workspace.start(workspace.program_folder())
        run.wait_for_ui()
        window = gui.wait_for_main_window(run.pid)
        gui.wait_for_colour(window, TIMING_COLOUR, name="timing-page")

        killed = []
        for round_number in range(kills):
            loads = len(server.seen("/"))
            (process,) = gui.wait_until(lambda: [p for p in web_processes(run.pid) if p not in killed] or None,
                                        10, "the web process")
            os.kill(process, signal.SIGKILL)
            killed.append(process)
            gui.wait_until(lambda: len(server.seen("/")) > loads, 10, f"the page loaded again ({round_number + 1})")
            gui.wait_for_colour(window, TIMING_COLOUR, name=f"after-crash-{round_number + 1}")
            assert process not in web_processes(run.pid)
        lines = [line for line in workspace.stderr_of(0).splitlines() if line.startswith("[KOVRA]")]
        assert lines == [RELOADED] * kills

        gui.wait_until(lambda: gui.is_maximized(window), 10, "the maximized window")
        gui.request_close(window)
        (question,) = gui.wait_for_windows(run.pid, gui.QUESTION_TITLE)
        gui.press(question, "alt+y")
        assert gui.wait_for_exit(run) == 0
