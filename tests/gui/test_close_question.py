"""The question that every close request of the window asks, and the end of the program after
Yes: exit code 0, the last console line, and a timing server that is left running."""

import time

from zelvarion_testing import console, gui

# The timing page flips between two colours, so that a screenshot shows whether the page is
# still being updated while a question is open.
FLIP_COLOURS = [(0x1E, 0x9C, 0x3C), (0xD2, 0x69, 0x1E)]
FLIPPING_PAGE = gui.coloured_page(FLIP_COLOURS[0], script=(
    "let n = 0; setInterval(() => { n ^= 1; "
    f"document.body.style.background = n ? '#{bytes(FLIP_COLOURS[1]).hex()}' : '#{bytes(FLIP_COLOURS[0]).hex()}'; }}, 200);"))


def open_on_timing_page(workspace, server):
    run = workspace.start(workspace.program_folder())
    run.wait_for_ui()
    assert run.transcript() == console.already_running()
    window = gui.wait_for_main_window(run.pid)
    server.wait_for("/")
    return run, window


def page_keeps_changing(window):
    """Both colours of the flipping page appear in a corner of the window that no question
    covers."""
    seen = set()

    def both() -> bool:
        box = gui.client_box(window)
        pixel = gui.screenshot().getpixel((box.x + 10, box.y + 10))
        seen.update(i for i, colour in enumerate(FLIP_COLOURS) if gui.close_to(pixel, colour))
        return len(seen) == 2

    gui.wait_until(both, gui.WINDOW_TIMEOUT, "both colours of the flipping page", 0.05)


def assert_still_open(run, window):
    assert run.process.poll() is None, f"the program ended with {run.process.returncode}"
    assert gui.is_managed(window)
    assert gui.windows_of(run.pid, gui.TITLE) == [window]


def assert_ended_normally(run, server):
    assert gui.wait_for_exit(run) == 0
    run.finish()
    assert run.output == console.already_running() + gui.CLOSED_LINE
    # Nothing of the program stopped the timing server.
    assert gui.http_status("/state") == 200
    assert server.seen("/state")


def test_no_keeps_the_window_and_yes_ends_the_program(workspace):
    with gui.PageServer(FLIPPING_PAGE) as server:
        run, window = open_on_timing_page(workspace, server)

        gui.request_close(window)
        (question,) = gui.wait_for_windows(run.pid, gui.QUESTION_TITLE)
        assert "_NET_WM_WINDOW_TYPE_DIALOG" in gui.window_type(question)
        # It belongs to no window, so it disables none.
        assert gui.transient_for(question) is None
        assert_still_open(run, window)
        # The question blocks nothing: the page goes on running beside it.
        page_keeps_changing(window)

        gui.press(question, "Return")  # No is the default answer
        gui.wait_until(lambda: not gui.windows_of(run.pid, gui.QUESTION_TITLE), 10, "the question to go")
        time.sleep(1.0)
        assert_still_open(run, window)

        # A second close request, this time by the keyboard, asks again.
        gui.press(window, "alt+F4")
        (again,) = gui.wait_for_windows(run.pid, gui.QUESTION_TITLE)
        assert_still_open(run, window)
        gui.press(again, "alt+y")
        assert_ended_normally(run, server)


def test_two_requests_ask_twice_and_one_yes_ends_both(workspace):
    with gui.PageServer(FLIPPING_PAGE) as server:
        run, window = open_on_timing_page(workspace, server)

        gui.request_close(window)
        gui.wait_for_windows(run.pid, gui.QUESTION_TITLE, 1)
        gui.request_close(window)
        first, second = gui.wait_for_windows(run.pid, gui.QUESTION_TITLE, 2)
        assert_still_open(run, window)

        gui.press(first, "alt+n")
        gui.wait_until(lambda: gui.windows_of(run.pid, gui.QUESTION_TITLE) == [second], 10,
                       "only the other question to stay")
        time.sleep(1.0)
        assert gui.windows_of(run.pid, gui.QUESTION_TITLE) == [second]
        assert_still_open(run, window)

        gui.press(second, "alt+y")
        assert_ended_normally(run, server)
        assert not gui.windows_of(run.pid)
