"""Window "manage" in the real program: an own page sends rounds of requests that the test
chooses, and the test checks each round's effect from outside through X11 (xwininfo, xprop,
wmctrl). The timing server's page is refused. The last round closes the main window, which
ends the program without the question."""

from __future__ import annotations

import contextlib
import re
import subprocess
import sys
import time
from pathlib import Path

import pytest

from zelvarion_testing import gui, xsettings

sys.path.insert(0, str(Path(__file__).resolve().parent))

import bridge_support as bs  # noqa: E402

APP_CLOSED = "[KOVRA] App geschlossen - Server läuft weiter im Hintergrund\n".encode()
OWN_COLOUR = (0x1E, 0x8C, 0x50)  # tests/gui/pages/own-colour.html
SETTLE = 10.0  # seconds for the window manager to carry out a request


class Page:
    """The own page's rounds: each call sends one round and returns its answers."""

    def __init__(self, server: bs.BridgeServer) -> None:
        self.server = server
        self.round = 0

    def __call__(self, *requests: dict) -> list[dict]:
        self.round += 1
        self.server.plan = {"round": self.round, "requests": list(requests)}
        return self.server.wait_for_report(f"round-{self.round}", 30)

    def ok(self, *requests: dict) -> list:
        answers = self(*requests)
        assert all(set(a) == {"ok"} for a in answers), answers
        return [a["ok"] for a in answers]


def of(type_: str, payload=..., label=...) -> dict:
    request = {"type": type_}
    if payload is not ...:
        request["payload"] = payload
    if label is not ...:
        request["label"] = label
    return request


def logical(kind: str, a: float, b: float, names=("width", "height")) -> dict:
    return {"type": kind, "data": {names[0]: a, names[1]: b}}


def urgent(window: gui.Window) -> bool:
    """The urgency flag of WM_HINTS (bit 8 of its flags)."""
    text = subprocess.run(["xprop", "-id", window.hex, "-f", "WM_HINTS", "32i", "WM_HINTS"],
                          capture_output=True, text=True).stdout
    numbers = re.findall(r"-?\d+", text.split("=", 1)[1]) if "=" in text else []
    return bool(numbers) and int(numbers[0]) & (1 << 8) != 0


def title_of(window: gui.Window) -> str | None:
    return next((w.title for w in gui.managed_windows() if w.id == window.id), None)


@contextlib.contextmanager
def started(**environment: str):
    """The program with the manage page, its main window maximized; environment adds variables."""
    space = bs.test_pages_workspace()
    server = bs.BridgeServer(root_page="manage-remote.html", plan={"round": 0}).start()
    try:
        run = space.run(space.program_folder(), env=gui.user_environment(space.root / "user", **environment),
                        stderr=space.root / "stderr.txt")
        run.wait_for_ui()
        window = gui.wait_for_main_window(run.pid)
        # The focus worker maximizes the window at start; wait for that before measuring.
        gui.wait_until(lambda: gui.is_maximized(window), SETTLE, "the maximized main window")
        yield run, window, Page(server), server
    finally:
        server.stop()
        space.cleanup()


@pytest.fixture
def setup():
    with started() as running:
        yield running


def test_manage_from_an_own_page_seen_from_outside(setup):
    run, window, page, server = setup

    remote = server.wait_for_report("remote", 30)
    refusal = bs.scope_refusal(bs.SERVER_URL)
    assert bs.matches(refusal, remote.get("error")), remote
    assert bs.matches(refusal, remote["createWebview"].get("error")), remote

    # Getters against the X11 geometry, and the window a label names.
    (inner_size, outer_size, inner_position, outer_position, scale, maximized, decorated, title,
     monitors, current, theme) = page.ok(
        of("innerSize"), of("outerSize"), of("innerPosition"), of("outerPosition"), of("scaleFactor"),
        of("isMaximized"), of("isDecorated"), of("title"), of("availableMonitors"), of("currentMonitor"),
        of("theme"))
    client, frame = gui.client_box(window), gui.frame_box(window)
    assert inner_size == {"width": client.width, "height": client.height}
    assert inner_position == {"x": client.x, "y": client.y}
    assert outer_size == {"width": frame.width, "height": frame.height}
    assert outer_position == {"x": frame.x, "y": frame.y}
    assert (scale, maximized, decorated, title) == (1.0, True, True, "Zelvarion")
    width, height = gui.screen_size()
    assert [m["size"] for m in monitors] == [{"width": width, "height": height}]
    assert current == monitors[0] and theme in ("light", "dark")

    targeted = page(of("isMaximized", label="main"), of("isMaximized", label=""),
                    of("isMaximized", label="nope"), of("bogus"), of("setTitle", 5))
    assert targeted[:2] == [{"ok": True}, {"ok": True}]
    assert targeted[2] == {"error": "webview not found: invalid label or it was closed"}
    assert bs.matches(bs.allowlist_refusal("window"), targeted[3]["error"]), targeted[3]
    assert targeted[4]["error"].startswith("invalid type: integer `5`, expected a string"), targeted[4]

    # Setters, each seen through X11.
    page.ok(of("unmaximize"))
    gui.wait_until(lambda: not gui.is_maximized(window), SETTLE, "unmaximized")
    # The main window's record holds it at 1000x600 at least; the page lowers that first.
    page.ok(of("setMinSize", logical("Logical", 300, 200)), of("setSize", logical("Logical", 640, 480)),
            of("setPosition", logical("Physical", 100, 120, ("x", "y"))), of("setTitle", "Zeitnahme – Ziel"),
            of("setAlwaysOnTop", True), of("setSkipTaskbar", True), of("requestUserAttention", {"type": "Critical"}),
            of("setMaxSize", logical("Physical", 1200, 900)),
            of("setIcon", {"icon": {"rgba": [255, 0, 0, 255] * 4, "width": 2, "height": 2}}))
    gui.wait_until(lambda: (gui.client_box(window).width, gui.client_box(window).height) == (640, 480),
                   SETTLE, f"a window of 640x480 (is {gui.client_box(window)}, hints {gui.size_hints(window)})")
    gui.wait_until(lambda: (gui.frame_box(window).x, gui.frame_box(window).y) == (100, 120), SETTLE,
                   f"the frame at 100,120 (is at {gui.frame_box(window)})")
    assert title_of(window) == "Zeitnahme – Ziel"
    gui.wait_until(lambda: {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR"} <= gui.wm_state(window),
                   SETTLE, f"above and skip-taskbar (state: {gui.wm_state(window)})")
    gui.wait_until(lambda: urgent(window), SETTLE, "the urgency hint")
    assert gui.size_hints(window) == {"minimum": (300, 200), "maximum": (1200, 900)} | {
        k: v for k, v in gui.size_hints(window).items() if k not in ("minimum", "maximum")}
    assert (2, 2, [0xFFFF0000] * 4) in gui.icons(window)
    assert page.ok(of("isMaximized"), of("innerSize")) == [False, {"width": 640, "height": 480}]

    # __toggleMaximize does nothing while the window is not resizable; toggleMaximize toggles.
    assert page.ok(of("setMaxSize", None), of("setResizable", False), of("__toggleMaximize"),
                   of("isResizable")) == [None, None, None, False]
    time.sleep(1.0)
    assert not gui.is_maximized(window)
    page.ok(of("setResizable", True), of("toggleMaximize"))
    gui.wait_until(lambda: gui.is_maximized(window), SETTLE, "maximized by toggleMaximize")
    page.ok(of("toggleMaximize"))
    gui.wait_until(lambda: not gui.is_maximized(window), SETTLE, "unmaximized by toggleMaximize")
    page.ok(of("maximize"))
    gui.wait_until(lambda: gui.is_maximized(window), SETTLE, "maximized")
    page.ok(of("unmaximize"))
    gui.wait_until(lambda: not gui.is_maximized(window), SETTLE, "unmaximized")

    # Fullscreen and back, minimized and back, then without decorations.
    page.ok(of("setFullscreen", True))
    gui.wait_until(lambda: "_NET_WM_STATE_FULLSCREEN" in gui.wm_state(window), SETTLE, "fullscreen")
    assert page.ok(of("isFullscreen")) == [True]
    page.ok(of("setFullscreen", False))
    gui.wait_until(lambda: "_NET_WM_STATE_FULLSCREEN" not in gui.wm_state(window), SETTLE, "not fullscreen")
    page.ok(of("minimize"))
    gui.wait_until(lambda: "_NET_WM_STATE_HIDDEN" in gui.wm_state(window), SETTLE, "minimized")
    page.ok(of("unminimize"))
    gui.wait_until(lambda: "_NET_WM_STATE_HIDDEN" not in gui.wm_state(window), SETTLE, "shown again")
    page.ok(of("setDecorations", False))
    gui.wait_until(lambda: gui.frame_extents(window) == (0, 0, 0, 0), SETTLE, "no frame")
    assert page.ok(of("isDecorated")) == [False]

    # "close" on the main window ends the program at once, without the question.
    page.server.plan = {"round": page.round + 1, "requests": [of("close")]}
    assert gui.wait_for_exit(run) == 0
    assert run.output.endswith(APP_CLOSED)
    assert gui.windows_of(run.pid, gui.QUESTION_TITLE) == []


def test_create_webview_opens_a_second_window_that_asks_before_it_closes(setup):
    run, window, page, _ = setup
    # The second window's theme is the other one than the system's.
    (system_theme,) = page.ok(of("theme"))
    other_theme = "light" if system_theme == "dark" else "dark"
    record = {"label": "zweites", "url": "listener.html", "title": "Zweites Fenster", "width": 400,
              "height": 300, "theme": other_theme}
    created = page({"raw": {"cmd": "createWebview", "data": {"options": record}}},
                   {"raw": {"cmd": "createWebview", "data": {"options": record}}},
                   {"raw": {"cmd": "createWebview", "data": {"options": {"label": "a b"}}}})
    assert created[0] == {"ok": None}
    assert created[1] == {"error": "a window with label `zweites` already exists"}
    assert created[2] == {"error": "runtime error: Window labels must only include alphanumeric characters, "
                                   "`-`, `/`, `:` and `_`."}
    (second,) = gui.wait_for_windows(run.pid, "Zweites Fenster")
    gui.wait_for_colour(second, OWN_COLOUR, name="second-window")
    assert (gui.client_box(second).width, gui.client_box(second).height) == (400, 300)
    assert page.ok({"eval": "window.__KOVRA_METADATA__.__windows"}, {"eval": "window.created"}) == [
        [{"label": "main"}, {"label": "zweites"}], [{"label": "zweites"}]]

    # A third window: both windows hear of it, and the second one's list holds all three.
    page.server.wait_for_report("listener-ready", 30)
    assert page.ok({"raw": {"cmd": "createWebview", "data": {"options": {
        "label": "drittes", "url": "own-colour.html", "title": "Drittes Fenster", "width": 300, "height": 200}}}}) == [None]
    (third,) = gui.wait_for_windows(run.pid, "Drittes Fenster")
    everyone = [{"label": "main"}, {"label": "zweites"}, {"label": "drittes"}]
    heard = page.server.wait_for_report("listener", 30)
    assert heard == [{"payload": {"label": "drittes"}, "windows": everyone}]
    assert page.ok({"eval": "window.created"}) == [[{"label": "zweites"}, {"label": "drittes"}]]
    page.ok(of("close", label="drittes"))
    gui.wait_until(lambda: not gui.is_managed(third), SETTLE, "the third window closed without a question")

    # Its own theme holds; the main window's still follows the system.
    assert page.ok(of("theme"), of("theme", label="zweites")) == [system_theme, other_theme]

    page.ok(of("setTitle", "Zweites – neu", label="zweites"))
    gui.wait_until(lambda: title_of(second) == "Zweites – neu", SETTLE, "the second window's new title")

    # The second window asks before it closes, like the main window; the program runs on.
    gui.request_close(second)
    (question,) = gui.wait_for_windows(run.pid, gui.QUESTION_TITLE)
    gui.press(question, "alt+y")
    gui.wait_until(lambda: not gui.is_managed(second), SETTLE, "the second window closed")
    assert run.process.poll() is None
    assert page.ok({"eval": "window.__KOVRA_METADATA__.__windows"}) == [[{"label": "main"}]]


# At scale 2 a logical pixel is two of the screen's: what is set in logical pixels shows twice
# as large on the screen, and every size and position reads back in the screen's pixels.
AT_SCALE_2 = [
    (of("setSize", logical("Logical", 400, 300)), "inner size", (800, 600)),
    (of("setSize", logical("Physical", 700, 500)), "inner size", (700, 500)),
    (of("setPosition", logical("Logical", 50, 60, ("x", "y"))), "outer position", (100, 120)),
    (of("setPosition", logical("Physical", 300, 240, ("x", "y"))), "outer position", (300, 240)),
]


def test_sizes_and_positions_at_scale_2_are_the_screens_pixels():
    with started(GDK_SCALE="2") as (run, window, page, _):
        width, height = gui.screen_size()
        scale, monitors = page.ok(of("scaleFactor"), of("availableMonitors"))
        assert scale == 2.0
        assert [(m["size"], m["scaleFactor"]) for m in monitors] == [({"width": width, "height": height}, 2.0)]
        page.ok(of("unmaximize"))
        gui.wait_until(lambda: not gui.is_maximized(window), SETTLE, "unmaximized")
        # The main window's record holds it at 1000x600 at least, more than the screen at scale 2.
        page.ok(of("setMinSize", logical("Logical", 100, 100)))

        def seen(what: str) -> tuple[int, int]:
            client, frame = gui.client_box(window), gui.frame_box(window)
            return {"inner size": (client.width, client.height),
                    "outer position": (frame.x, frame.y)}[what]

        for request, what, expected in AT_SCALE_2:
            page.ok(request)
            gui.wait_until(lambda: seen(what) == expected, SETTLE, f"{what} {expected} after {request}")
            inner_size, outer_size, inner_position, outer_position = page.ok(
                of("innerSize"), of("outerSize"), of("innerPosition"), of("outerPosition"))
            client, frame = gui.client_box(window), gui.frame_box(window)
            assert inner_size == {"width": client.width, "height": client.height}, request
            assert outer_position == {"x": frame.x, "y": frame.y}, request
            # GTK holds the frame and the window's place on the screen in logical pixels, so an odd
            # border of the window manager's loses its last pixel on the way.
            assert abs(outer_size["width"] - frame.width) < 2 and abs(outer_size["height"] - frame.height) < 2, \
                (request, outer_size, frame)
            assert abs(inner_position["x"] - client.x) < 2 and abs(inner_position["y"] - client.y) < 2, \
                (request, inner_position, client)


def test_a_change_of_the_system_theme_is_heard_once_with_the_new_theme():
    # Published before the program starts, so its first look at the system sees a light theme.
    with xsettings.DesktopSettings({"Net/ThemeName": "Adwaita"}) as desktop, started() as (_, _, page, _):
        assert page.ok(of("theme"), {"eval": "window.themes"}) == ["light", []]

        def heard(count: int) -> list:
            return gui.wait_until(lambda: (lambda themes: themes if len(themes) >= count else None)(
                page.ok({"eval": "window.themes"})[0]), SETTLE, f"{count} theme change(s) heard")

        desktop.set("Net/ThemeName", "Adwaita-dark")
        assert heard(1) == ["dark"]
        assert page.ok(of("theme")) == ["dark"]
        # Back again: a second event of the first change would have come before this one.
        desktop.set("Net/ThemeName", "Adwaita")
        assert heard(2) == ["dark", "light"]
        assert page.ok(of("theme")) == ["light"]
