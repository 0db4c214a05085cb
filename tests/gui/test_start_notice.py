"""The notice after a start-up that could not get the timing server going: it belongs to the
main window, blocks nothing (the close question still comes), and goes by itself once the
timing server answers and the window shows its page. A start with the server answering shows
none (test_handover)."""

from zelvarion_testing import console, gui

TIMING_COLOUR = (0xC8, 0x1E, 0x5A)


def test_a_start_without_server_js_tells_why_until_the_server_answers(workspace):
    folder = workspace.program_folder()
    run = workspace.start(folder)
    run.wait_for_ui()
    assert run.transcript() == console.not_found(str(folder))
    window = gui.wait_for_main_window(run.pid)
    (notice,) = gui.wait_for_windows(run.pid, gui.START_NOTICE_TITLE)
    assert "_NET_WM_WINDOW_TYPE_DIALOG" in gui.window_type(notice)
    assert gui.transient_for(notice) == window.id

    # The close question comes while the notice is open, and No leaves both as they were.
    gui.request_close(window)
    (question,) = gui.wait_for_windows(run.pid, gui.QUESTION_TITLE)
    gui.press(question, "alt+n")
    gui.wait_until(lambda: not gui.windows_of(run.pid, gui.QUESTION_TITLE), gui.WINDOW_TIMEOUT,
                   "the question gone")
    assert gui.windows_of(run.pid, gui.START_NOTICE_TITLE) == [notice]
    assert gui.windows_of(run.pid, gui.TITLE) == [window]

    with gui.PageServer(gui.coloured_page(TIMING_COLOUR)):
        gui.wait_for_colour(window, TIMING_COLOUR, name="timing-page-after-notice")
        gui.wait_until(lambda: not gui.windows_of(run.pid, gui.START_NOTICE_TITLE),
                       gui.WINDOW_TIMEOUT, "the notice gone once the server answered")
        assert gui.windows_of(run.pid) == [window]
        assert run.process.poll() is None
