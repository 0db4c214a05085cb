"""The stand-in WebView2 runtime's Chromium mode from the driver's side: the Windows program under
Wine, the stand-in pointed at a fake driver of the test's own, which plays the engine by the
protocol's events and checks the ops the stand-in sends for what the program asked. This pins
the stand-in's half of the protocol; the real driver with Chromium behind it has its own tests."""

from __future__ import annotations

import json
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import Wine, WindowsBuild, answer_question
from fake_chromium_driver import FakeDriver, Op
from test_webview2_bridge import KEY, request
from test_webview2_window import APP_ROOT, TIMING_PAGE, display  # noqa: F401 (fixture)
from webview2_stand_in import StandIn
from zelvarion_testing import gui, net

ROOT = Path(__file__).resolve().parents[2]
CANNOT_CONNECT = 12  # COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT
CONTEXT_DOCUMENT = 1  # COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT
SOURCE_DOCUMENT = 1  # COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT
PERMISSION_CAMERA = 2  # COREWEBVIEW2_PERMISSION_KIND_CAMERA
PERMISSION_LOCAL_NETWORK = 14  # src/platform/webview2/webview2_permission_kinds.h
PERMISSION_LOOPBACK_NETWORK = 15
RENDER_PROCESS_EXITED = 1  # COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED
PAGE_COLOUR = (0x1E, 0xA0, 0x5A)


def answer_stored_grant(driver: FakeDriver, process, after: int = 0) -> Op:
    """The app origin's loopback grant, which the program stores before its first page and
    waits for: answered, with the states stored before it, as the driver does once Chromium has
    them."""
    grant = driver.wait_for("set-permission", after=after, process=process,
                            where=lambda op: op["kind"] == PERMISSION_LOOPBACK_NETWORK)
    # Every state the program stored, the autoplay ones too, is done once Chromium has it.
    for op in driver.ops()[after:]:
        if op.get("op") == "set-permission":
            driver.send({"event": "done", "id": op["id"]})
    return grant


class Linked:
    """The program started with the stand-in in Chromium mode, its web view's setup answered
    and its first page navigated to by the driver's events."""

    def __init__(self, wine: Wine, windows_build: WindowsBuild, folder: Path, driver: FakeDriver):
        self.driver = driver
        StandIn(folder).install(windows_build, mode=driver.mode)
        self.process = wine.start(folder / "zelvarion.exe")
        self.engine = StandIn(folder, self.process)
        driver.wait_for("hello", timeout=60, process=self.process)
        self.view = driver.wait_for("view", process=self.process)["view"]
        self.grant = answer_stored_grant(driver, self.process)
        self.script = driver.wait_for("add-script", process=self.process)
        # The script is in place only once the driver says so: the program waits for it.
        assert self.script["view"] == self.view
        assert not any(op.get("op") == "navigate" for op in driver.ops())
        driver.send({"event": "done", "id": self.script["id"], "result": "41"})
        navigate = driver.wait_for("navigate", process=self.process)
        assert (navigate["view"], navigate["url"]) == (self.view, APP_ROOT)
        self.play_navigation(APP_ROOT)

    def play_navigation(self, url: str) -> None:
        self.driver.send({"event": "navigation-starting", "view": self.view, "url": url})
        self.driver.send({"event": "commit", "view": self.view, "url": url})
        self.driver.send({"event": "complete", "view": self.view, "ok": True, "status": 0,
                          "http": 200})

    def wait_for(self, op: str, after: int = 0, where=lambda _: True, timeout: float = 30.0) -> Op:
        return self.driver.wait_for(op, timeout=timeout, after=after, where=where,
                                    process=self.process)

    def main_window(self) -> gui.Window:
        return gui.wait_until(
            lambda: next((w for w in gui.managed_windows() if w.title == gui.TITLE), None),
            gui.WINDOW_TIMEOUT, "the main window")

    @property
    def finished(self) -> bool:
        return self.process._output.closed


@pytest.fixture
def linked(wine: Wine, windows_build: WindowsBuild, program_folder, display):
    driver = FakeDriver()
    try:
        with net.TcpListener() as listener:
            run = Linked(wine, windows_build, program_folder(), driver)
            run.server = listener  # the timing server's port, answering until a test stops it
            yield run
            if not run.finished:
                sys.stderr.write(run.process.end().stderr.decode(errors="replace"))
    finally:
        driver.close()


def test_the_setup_navigation_and_app_origin_go_through_the_driver(linked: Linked):
    calls = linked.engine.calls()
    assert calls.index("script ready") < calls.index(f"navigate {APP_ROOT}")
    assert "navigate before the added script is ready" not in calls
    # The bridge's script, whole, as the program added it.
    assert linked.script["script"] == linked.engine.added_script()
    assert KEY.search(linked.script["script"])

    # The app origin is answered from the program's memory, once per request.
    linked.driver.send({"event": "request", "view": linked.view, "id": 7,
                        "url": f"{APP_ROOT}index.html", "method": "GET",
                        "context": CONTEXT_DOCUMENT, "source": SOURCE_DOCUMENT})
    response = linked.wait_for("response", where=lambda op: op["id"] == 7)
    assert (response["status"], response["reason"]) == (200, "OK")
    assert response["headers"].startswith("Content-Type: text/html"), response.fields
    assert response.body == (ROOT / "dist" / "index.html").read_bytes()
    # Another origin is no filter's: Chromium goes on by itself.
    linked.driver.send({"event": "request", "view": linked.view, "id": 8, "url": TIMING_PAGE,
                        "method": "GET", "context": CONTEXT_DOCUMENT,
                        "source": SOURCE_DOCUMENT})
    assert linked.wait_for("response", where=lambda op: op["id"] == 8).fields == {
        "op": "response", "id": 8, "none": True}
    assert [op["id"] for op in linked.driver.ops() if op.get("op") == "response"] == [7, 8]

    # A timing page that cannot be reached, nobody answering on its port: the program hears
    # the failure through the navigation's events and goes back to the start page.
    linked.server.stop()
    before = len(linked.driver.ops())
    linked.driver.send({"event": "navigation-starting", "view": linked.view, "url": TIMING_PAGE})
    linked.driver.send({"event": "complete", "view": linked.view, "ok": False,
                        "status": CANNOT_CONNECT, "http": 0})
    linked.wait_for("navigate", after=before, where=lambda op: op["url"] == APP_ROOT)


def test_messages_scripts_and_permissions_go_through_the_driver(linked: Linked):
    key = KEY.search(linked.script["script"]).group(1)
    # The page posts a string: the message carries its JSON form.
    posted = request(key, 101, 102, "App", {"cmd": "getAppName"})
    linked.driver.send({"event": "message", "view": linked.view, "source": APP_ROOT,
                        "json": json.dumps(posted), "frame": False})
    answer = linked.wait_for(
        "execute-script", where=lambda op: "_101" in op["script"] and '"Zelvarion"' in op["script"])
    assert answer["view"] == linked.view
    linked.driver.send({"event": "done", "id": answer["id"], "result": "null"})
    # A message from another origin is judged by its sender.
    linked.driver.send({"event": "message", "view": linked.view, "source": TIMING_PAGE,
                        "json": json.dumps(request(key, 201, 202, "App", {"cmd": "getAppName"})),
                        "frame": False})
    linked.wait_for("execute-script", where=lambda op: "_202" in op["script"])

    # The grant stored before the first page goes to Chromium.
    assert {k: linked.grant.fields[k] for k in ("origin", "kind", "state")} == {
        "origin": "https://kovra.localhost", "kind": PERMISSION_LOOPBACK_NETWORK,
        "state": "allow"}, linked.grant.fields
    # Permissions: answered once the program's handlers returned.
    for number, (origin, kind, state) in enumerate([
            ("https://kovra.localhost", PERMISSION_LOOPBACK_NETWORK, "allow"),
            ("https://kovra.localhost", PERMISSION_LOCAL_NETWORK, "default"),
            ("https://example.org", PERMISSION_LOOPBACK_NETWORK, "default"),
            ("https://kovra.localhost", PERMISSION_CAMERA, "default")], start=1):
        linked.driver.send({"event": "permission", "view": linked.view, "id": number,
                            "origin": origin, "kind": kind})
        answered = linked.wait_for("permission", where=lambda op: op["id"] == number)
        assert answered["state"] == state, (origin, kind)
    assert not any(op.get("op") == "execute-script" and "_201" in op["script"]
                   for op in linked.driver.ops())

    # The page's renderer ended: the program reloads it.
    linked.driver.send({"event": "process-failed", "view": linked.view,
                        "kind": RENDER_PROCESS_EXITED})
    assert linked.wait_for("reload")["view"] == linked.view


def test_a_close_asked_by_the_page_closes_the_view_once_answered(linked: Linked):
    linked.driver.send({"event": "close-requested", "view": linked.view})
    answer_question("y")
    run = linked.process.finish(timeout=30)
    assert run.returncode == 0, run
    # Sent before the end: the fake reads what is left on the closed connection.
    assert linked.driver.wait_for("close", timeout=10)["view"] == linked.view
    assert "controller closed" in linked.engine.calls()


def test_the_page_is_painted_in_the_window_and_input_reaches_it(linked: Linked):
    window = linked.main_window()
    box = gui.client_box(window)
    # The web view fills the window's client area; the page's viewport is its size.
    size = (box.width, box.height)
    bounds = linked.wait_for("bounds", where=lambda op: (op["width"], op["height"]) == size)
    assert bounds["view"] == linked.view
    blue, green, red = PAGE_COLOUR[2], PAGE_COLOUR[1], PAGE_COLOUR[0]
    picture = bytes([blue, green, red, 255]) * (box.width * box.height)
    linked.driver.send({"event": "frame-image", "view": linked.view, "width": box.width,
                        "height": box.height}, picture)
    gui.wait_for_colour(window, PAGE_COLOUR, name="chromium-frame")

    # A click at a point of the window comes to the page at that point of the view.
    before = len(linked.driver.ops())
    x, y = 137, 91
    gui.activate(window)
    subprocess.run(["xdotool", "mousemove", "--sync", str(box.x + x), str(box.y + y),
                    "click", "1"], check=True, timeout=30)
    pressed = linked.wait_for("mouse", after=before, where=lambda op: op["type"] == "mousePressed")
    released = linked.wait_for("mouse", after=before,
                               where=lambda op: op["type"] == "mouseReleased")
    for op in (pressed, released):
        assert (op["view"], op["x"], op["y"], op["button"], op["clickCount"]) == \
            (linked.view, x, y, "left", 1), op.fields
    # The wheel turned towards the user scrolls the page down, where the pointer is.
    before = len(linked.driver.ops())
    subprocess.run(["xdotool", "click", "5"], check=True, timeout=30)
    wheel = linked.wait_for("mouse", after=before, where=lambda op: op["type"] == "mouseWheel")
    assert (wheel["x"], wheel["y"], wheel["deltaX"]) == (x, y, 0), wheel.fields
    assert wheel["deltaY"] > 0, wheel.fields

    # Typed characters are text; Enter is its key, down and up, and no text of its own.
    before = len(linked.driver.ops())
    gui.press(window, "1", "2", "Return")
    key_up = linked.wait_for("key", after=before, where=lambda op: op["type"] == "keyUp"
                             and op["key"] == "Enter")
    typed = [op.fields for op in linked.driver.ops()[before:] if op.get("op") in ("text", "key")]
    assert typed == [
        {"op": "text", "view": linked.view, "text": "1"},
        {"op": "text", "view": linked.view, "text": "2"},
        {"op": "key", "view": linked.view, "type": "keyDown", "key": "Enter", "code": "Enter",
         "windowsVirtualKeyCode": 13},
        key_up.fields,
    ], typed
    assert key_up.fields == {"op": "key", "view": linked.view, "type": "keyUp", "key": "Enter",
                             "code": "Enter", "windowsVirtualKeyCode": 13}


def test_a_lost_driver_connection_is_a_lost_browser_and_the_next_one_is_asked_for(
        linked: Linked):
    ops_before = len(linked.driver.ops())
    calls_before = len(linked.engine.calls())
    linked.driver.drop()
    # The program hears of a lost browser, makes a new environment and web view, and the
    # stand-in asks the driver for a new browser on a new connection.
    linked.wait_for("hello", after=ops_before, timeout=60)
    assert linked.driver.connections == 2
    view = linked.wait_for("view", after=ops_before)
    assert view["view"] != linked.view
    answer_stored_grant(linked.driver, linked.process, after=ops_before)
    script = linked.wait_for("add-script", after=ops_before)
    linked.driver.send({"event": "done", "id": script["id"], "result": "1"})
    navigate = linked.wait_for("navigate", after=ops_before)
    assert (navigate["view"], navigate["url"]) == (view["view"], APP_ROOT)
    calls = linked.engine.calls()[calls_before:]
    assert "browser exited" in calls
    assert "call after browser exit" not in calls
    # Nothing of the lost web view goes to the new connection.
    assert all(op.get("view") in (None, view["view"]) for op in linked.driver.ops()[ops_before:]
               if op.connection == 1), [op.fields for op in linked.driver.ops()[ops_before:]]
