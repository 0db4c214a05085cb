"""The start page while the timing server cannot be used: it is on screen, and it asks
/state again only when the check failed, not when the server answered with an error."""

import contextlib
import time

import pytest

from zelvarion_testing import console, gui, net

# How long the tests watch a page that must not move on.
OBSERVATION = 3.0


def arc_centre(shot, window):
    arc = gui.start_page_look(shot, gui.client_box(window)).arc_pixels
    return (sum(x for x, _ in arc) / len(arc), sum(y for _, y in arc) / len(arc)) if arc else None


@pytest.mark.parametrize("server", ["absent", "silent"])
def test_start_page_waits_for_an_absent_server(workspace, server):
    """absent: nothing listens and there is no server.js, so every check is refused;
    silent: a listener takes connections and never answers, so the first check hangs."""
    program = workspace.program_folder()
    with net.TcpListener(accept=False) if server == "silent" else contextlib.nullcontext():
        run = workspace.start(program)
        run.wait_for_ui()
        if server == "silent":
            assert run.transcript() == console.already_running()
        window = gui.wait_for_main_window(run.pid)
        if server == "absent":
            gui.close_start_notice(run.pid)
        gui.wait_for_start_page(window, name=f"start-page-{server}")

        # It stays: the window does not move on, and the page is alive, its spinner turning.
        time.sleep(OBSERVATION)
        shot = gui.screenshot()
        look = gui.start_page_look(shot, gui.client_box(window))
        assert look.shown, f"start page gone: {gui.save_screenshot(shot, f'start-page-{server}-later')}"
        first = arc_centre(shot, window)
        gui.wait_until(lambda: (lambda now: now and max(abs(a - b) for a, b in zip(now, first)) > 3)(
            arc_centre(gui.screenshot(), window)), 10, "a turn of the spinner", 0.05)
        assert gui.windows_of(run.pid) == [window]
        assert run.process.poll() is None


def test_error_status_ends_the_checks(workspace):
    with gui.PageServer(gui.coloured_page((0xC8, 0x1E, 0x5A)), state_status=404) as server:
        run = workspace.start(workspace.program_folder())
        run.wait_for_ui()
        window = gui.wait_for_main_window(run.pid)
        first = server.wait_for("/state")[0]
        gui.wait_for_start_page(window, name="start-page-404")

        time.sleep(max(0.0, first.at + OBSERVATION - time.monotonic()))
        assert [r.path for r in server.requests] == ["/state"]
        shot = gui.screenshot()
        assert gui.start_page_look(shot, gui.client_box(window)).shown, gui.save_screenshot(shot, "after-404")


def test_answer_without_cross_origin_permission_is_checked_again(workspace):
    page = gui.coloured_page((0xC8, 0x1E, 0x5A))
    with gui.PageServer(page, state_status=200, state_allows_origin=False) as server:
        run = workspace.start(workspace.program_folder())
        run.wait_for_ui()
        window = gui.wait_for_main_window(run.pid)
        checks = server.wait_for("/state", count=5)

        # One check at a time, the next one half a second after the failure of the last.
        gaps = [later.at - earlier.at for earlier, later in zip(checks, checks[1:])]
        assert min(gaps) >= 0.4, gaps
        assert all(r.route == "/state" for r in server.requests), [r.path for r in server.requests]
        shot = gui.screenshot()
        assert gui.start_page_look(shot, gui.client_box(window)).shown, gui.save_screenshot(shot, "no-cors")
