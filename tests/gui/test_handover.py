"""The move from the start page to the timing user interface once /state answers with a
success status that the page may read."""

import time

from zelvarion_testing import console, gui

TIMING_COLOUR = (0xC8, 0x1E, 0x5A)
TIMING_PAGE = gui.coloured_page(TIMING_COLOUR)


def test_moves_on_when_the_server_starts_answering_later(workspace):
    # No server.js and nobody listening: the window opens on a start page whose checks fail.
    run = workspace.start(workspace.program_folder())
    run.wait_for_ui()
    window = gui.wait_for_main_window(run.pid)
    gui.close_start_notice(run.pid)
    gui.wait_for_start_page(window, name="before-server")
    time.sleep(3.0)
    assert gui.shows_start_page(window)

    with gui.PageServer(TIMING_PAGE) as server:
        gui.wait_for_colour(window, TIMING_COLOUR, name="after-server")
        routes = [r.route for r in server.requests]
        assert routes[0] == "/state", routes
        assert "/" in routes, routes
        assert run.process.poll() is None
        assert gui.windows_of(run.pid) == [window]


def test_moves_on_at_once_when_the_server_already_answers(workspace):
    with gui.PageServer(TIMING_PAGE) as server:
        run = workspace.start(workspace.program_folder())
        run.wait_for_ui()
        assert run.transcript() == console.already_running()
        window = gui.wait_for_main_window(run.pid)
        gui.wait_for_colour(window, TIMING_COLOUR, name="server-up-before")
        # The window began on the start page, which checked /state before it loaded the
        # timing page; it did not open the timing page directly.
        routes = [r.route for r in server.requests]
        assert routes[:2] == ["/state", "/"], routes
        assert routes.count("/state") == 1, routes
        # A start-up that found the server answering leaves nothing to tell.
        assert gui.windows_of(run.pid) == [window]
