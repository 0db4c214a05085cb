"""The window's notices never take the keyboard from the page: a download's notice, the start
notice and the offer to start a lost server appear without becoming the active window, so a bib
number typed meanwhile goes on into the page's field, and the user reaches a notice with a click.
A download's notice sits at the top right corner of the page, where browsers show downloads; a
saved file's (the information sign) goes by itself, never while the pointer is on it, while a
failure's (the warning sign) stays. The page is the everyday page (tests/gui/pages/everyday.html);
the active windows are read as the window manager announces them (_NET_ACTIVE_WINDOW)."""

from __future__ import annotations

import subprocess
import time

from everyday_server import EverydayServer, Page
from test_downloads import download_folder_in_settings, export, timing_page, wait_for_notice
from zelvarion_testing import gui

SAVED_TITLE = "„Ergebnisse.csv“ gespeichert"
FAILED_TITLE = "„Fehler.csv“ nicht gespeichert – Serverfehler"
# How long a saved file's notice stays (src/shell/download_notices.h); a notice that must still
# be open is looked at after twice that.
SAVED_NOTICE_SECONDS = 10
# Long enough for a notice to be gone by itself on a loaded machine.
CLOSE_TIMEOUT = 6 * SAVED_NOTICE_SECONDS


def move_pointer(x: float, y: float) -> None:
    subprocess.run(["xdotool", "mousemove", "--sync", str(int(x)), str(int(y))], check=True,
                   capture_output=True, timeout=30)


def click(x: float, y: float) -> None:
    subprocess.run(["xdotool", "mousemove", "--sync", str(int(x)), str(int(y)), "click", "1"],
                   check=True, capture_output=True, timeout=30)


def warning_sign_pixels(notice: gui.Window) -> int:
    """The orange of the warning triangle in the notice; the information sign has none."""
    shot = gui.screenshot()
    return len(gui.pixels_where(shot, gui.client_box(notice),
                                lambda p: p[0] > 200 and 90 < p[1] < 190 and p[2] < 90))


def input_value(reports: dict) -> str | None:
    return (reports.get("input") or {}).get("value")


def assert_at_top_corner(notice: gui.Window, window: gui.Window) -> None:
    page, box = gui.client_box(window), gui.frame_box(notice)
    right = page.x + page.width
    assert 0 <= box.y - page.y < 60, (page, box)
    assert 0 <= right - (box.x + box.width) < 60, (page, box)
    # Clear of the result list at the page's left.
    assert box.x > page.x + page.width // 2, (page, box)


def wait_until_gone(run, notice: gui.Window, what: str) -> None:
    gui.wait_until(lambda: not [w for w in gui.windows_of(run.pid) if w.id == notice.id],
                   CLOSE_TIMEOUT, what)


def reach_by_click_and_close(run, notice: gui.Window) -> None:
    """A click on the notice gives it the keyboard; Escape then closes it."""
    box = gui.client_box(notice)
    click(box.x + box.width / 2, box.y + box.height / 4)
    gui.wait_until(lambda: gui.active_window_id() == notice.id, gui.WINDOW_TIMEOUT,
                   "the clicked notice active")
    gui.type_keys("Escape")
    wait_until_gone(run, notice, "the notice closed by Escape")


def test_typing_goes_on_into_the_page_through_an_export_and_its_notice(workspace):
    download_folder_in_settings(workspace, workspace.root / "Exporte")
    with timing_page(workspace) as (run, window, page, _), gui.ActiveWindowLog() as active:
        page.press(window, "1", lambda r: input_value(r) == "1", "the first digit in the bib field")
        # The pointer waits where the notice will be, as a user's may: it keeps the notice open.
        page_box = gui.client_box(window)
        move_pointer(page_box.x + page_box.width - 80, page_box.y + 60)
        export(page, "/export.csv")
        notice = wait_for_notice(run.pid, SAVED_TITLE)
        # Typed on without a click anywhere: the keyboard is still the page's.
        gui.type_keys("2", "3")
        page.wait("the digits typed after the notice", lambda r: input_value(r) == "123")
        gui.type_keys("Return")
        assert page.wait("the bib recorded", lambda r: r.get("bibs")) == ["123"]
        assert gui.transient_for(notice) == window.id
        assert_at_top_corner(notice, window)
        assert warning_sign_pixels(notice) == 0

        # Twice its time with the pointer on it, and it is still there; once the pointer has
        # left, it goes by itself.
        time.sleep(2 * SAVED_NOTICE_SECONDS)
        assert [w.id for w in gui.windows_of(run.pid) if w.title == SAVED_TITLE] == [notice.id]
        move_pointer(page_box.x + 40, page_box.y + page_box.height - 40)
        wait_until_gone(run, notice, "the saved file's notice gone by itself")
        assert notice.id not in active.seen(), [hex(w) for w in active.seen()]
        assert gui.active_window_id() == window.id
        assert page.focused()["value"] == ""


def test_a_failed_downloads_notice_stays_until_the_user_closes_it(workspace):
    download_folder_in_settings(workspace, workspace.root / "Exporte")
    with timing_page(workspace) as (run, window, page, _), gui.ActiveWindowLog() as active:
        page_box = gui.client_box(window)
        move_pointer(page_box.x + 40, page_box.y + page_box.height - 40)
        page.focused()
        export(page, "/export-failing.csv")
        notice = wait_for_notice(run.pid, FAILED_TITLE)
        assert_at_top_corner(notice, window)
        assert warning_sign_pixels(notice) > 100
        page.press(window, "7", lambda r: input_value(r) == "7", "a digit in the bib field beside the notice")

        time.sleep(2 * SAVED_NOTICE_SECONDS)
        assert [w.id for w in gui.windows_of(run.pid) if w.title == FAILED_TITLE] == [notice.id]
        assert notice.id not in active.seen(), [hex(w) for w in active.seen()]
        reach_by_click_and_close(run, notice)


def test_the_start_notice_and_the_restart_offer_leave_the_keyboard_to_the_window(workspace):
    with gui.ActiveWindowLog() as active:
        # No timing server yet: the start notice.
        run = workspace.start(workspace.program_folder())
        window = gui.wait_for_main_window(run.pid)
        (start_notice,) = gui.wait_for_windows(run.pid, gui.START_NOTICE_TITLE)
        gui.wait_until(lambda: gui.active_window_id() == window.id, gui.WINDOW_TIMEOUT,
                       "the main window active at start")
        with EverydayServer() as server:
            page = Page(server)
            page.loaded(1)
            wait_until_gone(run, start_notice, "the start notice gone once the server answered")
            page.press(window, "4", lambda r: input_value(r) == "4", "a digit in the bib field")
        # The server is lost: back to the start page, and after a few silent seconds the offer.
        gui.wait_for_start_page(window, name="start-page-after-loss")
        (offer,) = gui.wait_for_windows(run.pid, gui.RESTART_NOTICE_TITLE)
        assert gui.active_window_id() == window.id
        seen = active.seen()
        assert start_notice.id not in seen and offer.id not in seen, [hex(w) for w in seen]
        reach_by_click_and_close(run, offer)
        assert run.process.poll() is None
