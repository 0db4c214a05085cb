"""What a timing UI's everyday page gets from the window: browser keys (zoom, reload, print)
unless the page keeps them, Ctrl+wheel zoom kept through reloads and the hand-over, GTK's print
dialog beside a page that keeps running, and a finisher beep played from a timer on the
program's own and the timing server's pages, while a page of another origin keeps the engine's
rule. Keys come from the keyboard (XTEST); the page (tests/gui/pages/everyday.html) tells the
stand-in timing server what it saw."""

from __future__ import annotations

import contextlib
import http.server
import subprocess
import sys
import threading
from pathlib import Path

import pytest

from zelvarion_testing import gui

sys.path.insert(0, str(Path(__file__).resolve().parent))

import bridge_support as bs  # noqa: E402
from everyday_server import SERVER, EverydayServer, Page  # noqa: E402

OWN = "kovra://localhost"
OWN_PAGE = OWN + "/everyday.html"
FOREIGN_PORT = 8788
FOREIGN = f"http://127.0.0.1:{FOREIGN_PORT}"
PRINT_TITLE = "Print"
TIMEOUT = 30.0


def width_becomes(page: Page, what: str, test) -> int:
    """The page's width once a resize report satisfies test."""
    return page.wait(what, lambda r: (lambda w: w if w is not None and test(w) else None)(
        (r.get("resize") or {}).get("width")))


@contextlib.contextmanager
def everyday_page(feeds: bool = True, prepare=None):
    """The test-pages program showing the everyday page of the stand-in timing server.
    prepare(root, env), when given, sets up the program's environment before it starts."""
    space = bs.test_pages_workspace()
    server = EverydayServer().start()
    try:
        env = gui.user_environment(space.root / "user")
        if prepare:
            prepare(space.root, env)
        run = space.run(space.program_folder(), env=env, stderr=space.root / "stderr.txt")
        run.wait_for_ui()
        window = gui.wait_for_main_window(run.pid)
        # The window is maximized at start; the page's widths are measured against that.
        gui.wait_until(lambda: gui.is_maximized(window), TIMEOUT, "the maximized main window")
        page = Page(server, feeds=feeds, timeout=TIMEOUT)
        page.loaded(1)
        width = gui.client_box(window).width
        page.wait("the page as wide as the window", lambda r: any(
            (r.get(name) or {}).get("width") == width for name in ("resize", "load")))
        yield run, window, page, space
    finally:
        server.stop()
        space.cleanup()


def ctrl_wheel(window: gui.Window, button: int) -> None:
    """One notch of the wheel (4 away from the user, 5 towards) with Ctrl held, over the page."""
    gui.activate(window)
    x, y = gui.client_box(window).centre
    subprocess.run(["xdotool", "mousemove", "--sync", str(int(x)), str(int(y)), "keydown", "ctrl",
                    "click", str(button), "keyup", "ctrl"], check=True, capture_output=True, timeout=30)


def print_dialog(run) -> gui.Window:
    (dialog,) = gui.wait_for_windows(run.pid, PRINT_TITLE)
    return dialog


def zoomed(width: int, factor: float) -> int:
    """The page's width in CSS pixels at a zoom factor, for a view width pixels wide."""
    return int(width / factor)


def width_is(width: int):
    """The page's width has become width (in CSS pixels)."""
    return lambda r: (r.get("resize") or {}).get("width") == width


def loads_are(loads: int):
    return lambda r: (r.get("load") or {}).get("loads") == loads


def test_zoom_keys_and_wheel_zoom_the_page_and_the_zoom_stays_through_a_reload():
    with everyday_page() as (run, window, page, _):
        base = gui.client_box(window).width

        page.press(window, "ctrl+plus", width_is(zoomed(base, 1.1)), "zoom to 110 %")
        page.press(window, "ctrl+KP_Add", width_is(zoomed(base, 1.25)), "zoom to 125 %")
        page.press(window, "ctrl+equal", width_is(zoomed(base, 1.5)), "zoom to 150 %")

        page.press(window, "F5", loads_are(2), "the reload by F5")
        assert page.loaded(2)["width"] == zoomed(base, 1.5)
        page.press(window, "ctrl+r", loads_are(3), "the reload by Ctrl+R")
        assert page.loaded(3)["width"] == zoomed(base, 1.5)

        page.press(window, "ctrl+minus", width_is(zoomed(base, 1.25)), "zoom back to 125 %")
        page.press(window, "ctrl+0", width_is(base), "zoom reset")
        page.press(window, "ctrl+KP_Subtract", width_is(zoomed(base, 0.9)), "zoom to 90 %")

        ctrl_wheel(window, 4)
        assert width_becomes(page, "wheel zoom to 100 %", lambda w: w == base)
        ctrl_wheel(window, 4)
        assert width_becomes(page, "wheel zoom to 110 %", lambda w: w == zoomed(base, 1.1))
        ctrl_wheel(window, 5)
        assert width_becomes(page, "wheel zoom back to 100 %", lambda w: w == base)

        # Each of these keys reached the page first, which left them alone.
        seen = [r for name, r in page.server.reports.items() if name.startswith("key-")]
        assert seen and not any(r["kept"] for r in seen), seen
        assert run.process.poll() is None


def test_a_page_that_prevents_a_key_keeps_it():
    with everyday_page() as (run, window, page, _):
        base = gui.client_box(window).width
        page.plan(SERVER, keep=["+", "F5", "r", "p"])
        for key in ("ctrl+plus", "F5", "ctrl+r", "ctrl+p"):
            page.press(window, key)
        # A key the page leaves alone afterwards still works, so the window had its turn at
        # every key before: had it taken Ctrl+plus, the page would be at 100 % now.
        page.press(window, "ctrl+minus", width_is(zoomed(base, 0.9)), "zoom to 90 %")
        page.plan(SERVER, keep=[])

        kept = {r["key"] for name, r in page.server.reports.items() if name.startswith("key-") and r["kept"]}
        assert kept == {"+", "F5", "r", "p"}
        assert page.report("load")["loads"] == 1
        assert page.report("print-events") is None
        assert gui.windows_of(run.pid) == [window]


def start_page_text_width(window: gui.Window) -> int | None:
    """The width in pixels of the start page's line of text in the middle of the window, None
    while the middle does not show the start page (before its first paint, or behind a notice)."""
    middle = gui.centre_box(gui.client_box(window), 400, 240)
    shot = gui.screenshot(middle)
    inside = gui.Box(0, 0, middle.width, middle.height)
    if not gui.background_is(shot, inside, gui.START_PAGE_BACKGROUND, tolerance=6) or \
            len(gui.pixels_where(shot, inside, lambda p: gui.close_to(p, gui.SPINNER_ARC, 12))) < 10:
        return None
    xs = [x for x, _ in gui.pixels_where(shot, inside, lambda p: min(p) >= 200)]
    return max(xs) - min(xs) + 1 if len(xs) >= 40 else None


def text_is_zoomed(window: gui.Window, width: int, factor: float) -> bool:
    """Whether the start page's text is as wide as at factor, from its width at 100 %: glyphs
    sit on whole pixels, so a few pixels either way."""
    now = start_page_text_width(window)
    return now is not None and abs(now - width * factor) <= max(3, width * 0.03)


def move_aside(notice: gui.Window, window: gui.Window) -> None:
    """Moves the notice to the screen's bottom right corner, as a user would to see the page
    behind it, and waits until it has left the window's middle."""
    screen_width, screen_height = gui.screen_size()
    frame = gui.frame_box(notice)
    gui.move(notice, screen_width - frame.width, screen_height - frame.height)
    middle = gui.centre_box(gui.client_box(window), 400, 240)
    gui.wait_until(lambda: (lambda f: f.x >= middle.x + middle.width or f.y >= middle.y + middle.height)(
        gui.frame_box(notice)), TIMEOUT, "the notice moved aside")


def test_the_zoom_stays_through_the_hand_over_to_the_timing_page():
    space = bs.test_pages_workspace()
    try:
        # No server yet: the window waits on the start page, where the user zooms; the start
        # notice beside it blocks nothing.
        run = space.run(space.program_folder(), env=gui.user_environment(space.root / "user"),
                        stderr=space.root / "stderr.txt")
        run.wait_for_ui()
        window = gui.wait_for_main_window(run.pid)
        (notice,) = gui.wait_for_windows(run.pid, gui.START_NOTICE_TITLE)
        gui.wait_until(lambda: gui.is_maximized(window), TIMEOUT, "the maximized main window")
        width = gui.client_box(window).width
        move_aside(notice, window)
        text = gui.wait_until(lambda: start_page_text_width(window), TIMEOUT, "the start page's text")
        # Each press has zoomed the start page before the next: a key that went to a notice
        # appearing is pressed again.
        for factor in (1.1, 1.25):
            gui.press_with_effect(window, "ctrl+plus", lambda: text_is_zoomed(window, text, factor),
                                  f"the start page zoomed to {factor:.0%} (its text {text} px wide at 100 %)", TIMEOUT)

        server = EverydayServer().start()
        try:
            page = Page(server, timeout=TIMEOUT)
            assert page.loaded(1)["width"] == zoomed(width, 1.25)
        finally:
            server.stop()
    finally:
        space.cleanup()


def feeds_running(page: Page) -> dict:
    """The page's feeds once both have brought a few results, with their sources open."""
    return page.wait("both feeds counting", lambda r: (lambda f: f if f and f["sse"] > 3 and f["ws"] > 3
                                                       and f["sseState"] == 1 and f["wsState"] == 1 else None)(r.get("feeds")))


def test_the_print_dialog_opens_beside_a_page_that_keeps_running():
    # Its feeds open, as a live results page has them.
    with everyday_page() as (run, window, page, space):
        feeds_running(page)
        # window.print() from the page's own script.
        page.plan(SERVER, act="print")
        dialog = print_dialog(run)
        page.wait("beforeprint", lambda r: r.get("print-events") == ["beforeprint"])
        assert page.report("feeds")["sseState"] == 1
        ticks = page.ticks()
        page.wait("the page ticking while the dialog is open", lambda r: r["tick"]["ticks"] > ticks + 3)
        assert gui.transient_for(dialog) == window.id
        gui.press(dialog, "Escape")
        gui.wait_until(lambda: not gui.windows_of(run.pid, PRINT_TITLE), TIMEOUT, "the dialog closed")
        page.wait("afterprint", lambda r: r.get("print-events") == ["beforeprint", "afterprint"])

        # Ctrl+P; a second one, and the page's own print() while the dialog is open, are the same
        # print: one dialog, one pair of events.
        page.press(window, "ctrl+p", lambda _: gui.windows_of(run.pid, PRINT_TITLE), "the print dialog by Ctrl+P")
        dialog = print_dialog(run)
        gui.press(window, "ctrl+p")
        page.plan(SERVER, act="print")
        page.wait("beforeprint again", lambda r: r.get("print-events", [])[2:] == ["beforeprint"])
        assert gui.windows_of(run.pid, PRINT_TITLE) == [dialog]

        # Printing to a file: the dialog's pair of events, then WebKit's own around its print.
        gui.press(dialog, "Down")
        gui.press(dialog, "alt+p")
        page.wait("the print's events", lambda r: r.get("print-events", [])[2:] ==
                  ["beforeprint", "afterprint", "beforeprint", "afterprint"])
        printed = gui.wait_until(lambda: [p for p in space.root.rglob("*.pdf") if p.stat().st_size > 0],
                                 TIMEOUT, "a printed file")
        assert printed[0].read_bytes().startswith(b"%PDF")
        assert gui.windows_of(run.pid) == [window]

        # Module Window's print on an own page answers at once and opens the same dialog.
        page.plan(SERVER, act="go", to=OWN_PAGE)
        page.loaded(1, OWN)
        page.plan(OWN, act="module-print")
        assert page.wait("the module's answer", lambda r: r.get("print-answer")) == {"ok": None}
        dialog = print_dialog(run)
        page.wait("beforeprint on the own page", lambda r: r.get("print-events") == ["beforeprint"])
        gui.press(dialog, "Escape")
        page.wait("afterprint on the own page", lambda r: r.get("print-events") == ["beforeprint", "afterprint"])
        assert run.process.poll() is None


def events_when_answered(page: Page, answers: int) -> list[str]:
    """Has the page ask module Window's print, which is refused at the timing server's origin, and
    returns the print events it had heard when the refusal came. A print the window let through
    before has told the page beforeprint by then: the page's requests reach the window in order,
    and the window tells the page in order."""
    page.plan(SERVER, act="module-print")
    answered = page.wait("the module's refusal", lambda r: (lambda a: a if a and a["answers"] == answers else None)(
        r.get("print-answered")))
    assert "error" in page.report("print-answer")
    return answered["events"]


def test_a_page_that_prints_again_on_afterprint_is_held_back_once_the_user_dismissed_the_dialog():
    with everyday_page() as (run, window, page, _):
        feeds_running(page)
        # The page's own print in a loop: print() again on every afterprint.
        page.plan(SERVER, act="print-loop")
        dialog = print_dialog(run)
        page.wait("beforeprint", lambda r: r.get("print-events") == ["beforeprint"])
        gui.press(dialog, "Escape")
        # It asked again from its afterprint, and got nothing: no event, no dialog.
        page.wait("the page asking again", lambda r: r.get("print-calls", {}).get("calls") == 2)
        assert events_when_answered(page, 1) == ["beforeprint", "afterprint"]
        assert not gui.windows_of(run.pid, PRINT_TITLE)

        # The user's Ctrl+P is never held back; the loop that goes on from its dialog ends alike.
        page.press(window, "ctrl+p", lambda _: gui.windows_of(run.pid, PRINT_TITLE), "the print dialog by Ctrl+P")
        dialog = print_dialog(run)
        page.wait("beforeprint of Ctrl+P", lambda r: r.get("print-events", [])[2:] == ["beforeprint"])
        gui.press(dialog, "Escape")
        page.wait("the page asking again after Ctrl+P", lambda r: r.get("print-calls", {}).get("calls") == 3)
        assert events_when_answered(page, 2) == ["beforeprint", "afterprint"] * 2
        assert not gui.windows_of(run.pid, PRINT_TITLE)

        # Some seconds later a print opens as usual, beside the feeds that kept running.
        page.plan(SERVER, act="print-stop")

        def asked_again() -> list[gui.Window]:
            page.plan(SERVER, act="print")
            return gui.windows_of(run.pid, PRINT_TITLE)

        gui.wait_until(asked_again, 4 * TIMEOUT, "a dialog for the page's print once the hold was over", 0.5)
        dialog = print_dialog(run)
        page.wait("beforeprint after the hold", lambda r: r.get("print-events", [])[4:] == ["beforeprint"])
        gui.press(dialog, "Escape")
        page.wait("afterprint after the hold", lambda r: r.get("print-events", [])[4:] == ["beforeprint", "afterprint"])
        feeds = page.report("feeds")
        assert feeds["sseState"] == 1 and feeds["wsState"] == 1 and feeds["sseErrors"] == 0, feeds
        assert run.process.poll() is None


def test_a_second_print_while_the_dialog_is_on_its_way_is_the_same_print():
    with everyday_page() as (run, window, page, _):
        feeds_running(page)
        # print(); print(); in one turn: the second request comes before the page has heard the
        # first one's beforeprint. A few rounds, since the second dialog need not win its race
        # every time; after the first dismissal the page's prints are held back for a while, so
        # the act is asked again until a dialog opens.
        for turn in range(3):
            heard = len(page.report("print-events") or [])

            def asked() -> list[gui.Window]:
                page.plan(SERVER, act="print-twice")
                return gui.windows_of(run.pid, PRINT_TITLE)

            gui.wait_until(asked, 4 * TIMEOUT, f"a print dialog in round {turn + 1}", 0.5)
            # The module's refusal reaches the page after whatever the window told it for the
            # requests before; a few ticks later a second dialog would be on the screen.
            events = events_when_answered(page, turn + 1)[heard:]
            ticks = page.ticks()
            page.wait("the page ticking on", lambda r: r["tick"]["ticks"] > ticks + 5)
            dialogs = gui.windows_of(run.pid, PRINT_TITLE)
            assert (events, len(dialogs)) == (["beforeprint"], 1), f"round {turn + 1}"
            assert page.report("print-events")[heard:] == ["beforeprint"], f"round {turn + 1}"

            gui.press(dialogs[0], "Escape")
            gui.wait_until(lambda: not gui.windows_of(run.pid, PRINT_TITLE), TIMEOUT, "the dialog closed")
            page.wait("afterprint", lambda r: len(r.get("print-events", [])) >= heard + 2)
            ticks = page.ticks()
            page.wait("the page ticking on", lambda r: r["tick"]["ticks"] > ticks + 5)
            assert page.report("print-events")[heard:] == ["beforeprint", "afterprint"], f"round {turn + 1}"
        assert run.process.poll() is None


class _ForeignHandler(http.server.BaseHTTPRequestHandler):
    def do_GET(self) -> None:  # noqa: N802 (http.server's naming)
        body = (bs.PAGES / "everyday.html").read_bytes()
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args) -> None:
        pass


@contextlib.contextmanager
def foreign_site():
    """The same page at another origin: 127.0.0.1 on a port that is not the timing server's."""
    server = http.server.ThreadingHTTPServer(("127.0.0.1", FOREIGN_PORT), _ForeignHandler)
    thread = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.05}, daemon=True)
    thread.start()
    try:
        yield
    finally:
        server.shutdown()
        server.server_close()
        thread.join()


@pytest.mark.parametrize("origin, way", [(SERVER, None), (SERVER, "link"), (OWN, "go"), (FOREIGN, "go"),
                                         (FOREIGN, "link")])
def test_a_beep_from_a_timer_plays_on_own_and_timing_server_pages_only(origin, way):
    with everyday_page() as (run, window, page, _), foreign_site():
        if way:
            # By script, or by a link the page's user follows: to another origin, which the
            # window first fetches as a possible download, or to the page itself (a refresh
            # link), which the engine follows at once.
            page.plan(SERVER, act=way, to=origin + ("/everyday.html" if origin == OWN else "/"))
            page.loaded(2 if origin == SERVER else 1, origin)
        page.plan(origin, act="beep")
        heard = page.wait("the beep", lambda r: r.get("beep-1"))
        if origin == FOREIGN:
            assert isinstance(heard["play"], dict) and heard["play"]["name"] == "NotAllowedError", heard
            assert heard["contextAfter"] == "suspended", heard
        else:
            assert heard["play"] == "played", heard
            assert not heard["paused"], heard
            assert heard["contextAfter"] == "running", heard
