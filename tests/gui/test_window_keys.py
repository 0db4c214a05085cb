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

SERVER = "http://localhost:8787"
OWN = "kovra://localhost"
OWN_PAGE = OWN + "/everyday.html"
FOREIGN_PORT = 8788
FOREIGN = f"http://127.0.0.1:{FOREIGN_PORT}"
PRINT_TITLE = "Print"
TIMEOUT = 30.0


class Page:
    """The page's plan and reports: each round is carried out by the page at one origin."""

    def __init__(self, server: bs.BridgeServer) -> None:
        self.server = server
        self.round = 0

    def plan(self, at: str, **step) -> None:
        self.round += 1
        self.server.plan = {"round": self.round, "at": at, **step}
        self.server.wait_for_report(f"round-{self.round}", TIMEOUT)

    def report(self, name: str):
        return self.server.reports.get(name)

    def wait(self, what: str, condition) -> object:
        """Waits until condition(reports) holds and returns what it returned."""
        return gui.wait_until(lambda: condition(self.server.reports), TIMEOUT, what)

    def width_becomes(self, what: str, test) -> int:
        """The page's width once a resize report satisfies test."""
        return self.wait(what, lambda r: (lambda w: w if w is not None and test(w) else None)(
            (r.get("resize") or {}).get("width")))

    def loaded(self, loads: int, origin: str = SERVER) -> dict:
        return self.wait(f"load {loads} at {origin}", lambda r: (lambda load: load if load and load["loads"] == loads
                                                                  and load["origin"] == origin else None)(r.get("load")))

    def ticks(self) -> int:
        return (self.report("tick") or {}).get("ticks", 0)


@contextlib.contextmanager
def everyday_page():
    """The test-pages program showing the everyday page of the stand-in timing server."""
    space = bs.test_pages_workspace()
    server = bs.BridgeServer(root_page="everyday.html", plan={"round": 0}).start()
    try:
        run = space.run(space.program_folder(), env=gui.user_environment(space.root / "user"),
                        stderr=space.root / "stderr.txt")
        run.wait_for_ui()
        window = gui.wait_for_main_window(run.pid)
        # The window is maximized at start; the page's widths are measured against that.
        gui.wait_until(lambda: gui.is_maximized(window), TIMEOUT, "the maximized main window")
        page = Page(server)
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


def test_zoom_keys_and_wheel_zoom_the_page_and_the_zoom_stays_through_a_reload():
    with everyday_page() as (run, window, page, _):
        base = gui.client_box(window).width

        gui.press(window, "ctrl+plus")
        assert page.width_becomes("zoom to 110 %", lambda w: w == zoomed(base, 1.1))
        gui.press(window, "ctrl+KP_Add")
        assert page.width_becomes("zoom to 125 %", lambda w: w == zoomed(base, 1.25))
        gui.press(window, "ctrl+equal")
        assert page.width_becomes("zoom to 150 %", lambda w: w == zoomed(base, 1.5))

        gui.press(window, "F5")
        assert page.loaded(2)["width"] == zoomed(base, 1.5)
        gui.press(window, "ctrl+r")
        assert page.loaded(3)["width"] == zoomed(base, 1.5)

        gui.press(window, "ctrl+minus")
        assert page.width_becomes("zoom back to 125 %", lambda w: w == zoomed(base, 1.25))
        gui.press(window, "ctrl+0")
        assert page.width_becomes("zoom reset", lambda w: w == base)
        gui.press(window, "ctrl+KP_Subtract")
        assert page.width_becomes("zoom to 90 %", lambda w: w == zoomed(base, 0.9))

        ctrl_wheel(window, 4)
        assert page.width_becomes("wheel zoom to 100 %", lambda w: w == base)
        ctrl_wheel(window, 4)
        assert page.width_becomes("wheel zoom to 110 %", lambda w: w == zoomed(base, 1.1))
        ctrl_wheel(window, 5)
        assert page.width_becomes("wheel zoom back to 100 %", lambda w: w == base)

        # Each of these keys reached the page first, which left them alone.
        seen = [r for name, r in page.server.reports.items() if name.startswith("key-")]
        assert seen and not any(r["kept"] for r in seen)
        assert run.process.poll() is None


def test_a_page_that_prevents_a_key_keeps_it():
    with everyday_page() as (run, window, page, _):
        base = gui.client_box(window).width
        page.plan(SERVER, keep=["+", "F5", "r", "p"])
        for key in ("ctrl+plus", "F5", "ctrl+r", "ctrl+p"):
            gui.press(window, key)
        # A key the page leaves alone afterwards still works, so the window had its turn at
        # every key before: had it taken Ctrl+plus, the page would be at 100 % now.
        gui.press(window, "ctrl+minus")
        assert page.width_becomes("zoom to 90 %", lambda w: w == zoomed(base, 0.9))
        page.plan(SERVER, keep=[])

        kept = {r["key"] for name, r in page.server.reports.items() if name.startswith("key-") and r["kept"]}
        assert kept == {"+", "F5", "r", "p"}
        assert page.report("load")["loads"] == 1
        assert page.report("print-events") is None
        assert gui.windows_of(run.pid) == [window]


def test_the_zoom_stays_through_the_hand_over_to_the_timing_page():
    space = bs.test_pages_workspace()
    try:
        # No server yet: the window waits on the start page, where the user zooms; the start
        # notice beside it blocks nothing. The zoom is the view's, whether or not the page has
        # painted yet.
        run = space.run(space.program_folder(), env=gui.user_environment(space.root / "user"),
                        stderr=space.root / "stderr.txt")
        run.wait_for_ui()
        window = gui.wait_for_main_window(run.pid)
        gui.wait_for_windows(run.pid, gui.START_NOTICE_TITLE)
        gui.wait_until(lambda: gui.is_maximized(window), TIMEOUT, "the maximized main window")
        width = gui.client_box(window).width
        gui.press(window, "ctrl+plus")
        gui.press(window, "ctrl+plus")

        server = bs.BridgeServer(root_page="everyday.html", plan={"round": 0}).start()
        try:
            page = Page(server)
            assert page.loaded(1)["width"] == zoomed(width, 1.25)
        finally:
            server.stop()
    finally:
        space.cleanup()


def test_the_print_dialog_opens_beside_a_page_that_keeps_running():
    with everyday_page() as (run, window, page, space):
        # window.print() from the page's own script.
        page.plan(SERVER, act="print")
        dialog = print_dialog(run)
        page.wait("beforeprint", lambda r: r.get("print-events") == ["beforeprint"])
        ticks = page.ticks()
        page.wait("the page ticking while the dialog is open", lambda r: r["tick"]["ticks"] > ticks + 3)
        assert gui.transient_for(dialog) == window.id
        gui.press(dialog, "Escape")
        gui.wait_until(lambda: not gui.windows_of(run.pid, PRINT_TITLE), TIMEOUT, "the dialog closed")
        page.wait("afterprint", lambda r: r.get("print-events") == ["beforeprint", "afterprint"])

        # Ctrl+P; a second one, and the page's own print() while the dialog is open, are the same
        # print: one dialog, one pair of events.
        gui.press(window, "ctrl+p")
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
