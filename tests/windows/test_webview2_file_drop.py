"""Files dragged onto a window of the Windows program. The web view's own child window covers
the window with the runtime's drop target, so the page's script hands a drop to the shell: its
File objects travel with a keyed message, and the program reads their paths. The stand-in
plays the runtime's target; the test plays the page's script."""

from __future__ import annotations

import json

from test_webview2_bridge import invoke_key, request
from test_webview2_shared_runtime import make_second_window
from test_webview2_window import (  # noqa: F401 (the fixtures display and started)
    APP_ROOT, TIMING_PAGE, Started, display, started)

PATHS = ["C:\\Rennen\\start.csv", "C:\\Rennen\\Zeiten Jürgen.csv"]


def notice(key: str, step: str) -> str:
    """What the page's drop listener posts."""
    return json.dumps({"cmd": "__fileDrop", "callback": 0, "error": 0, "step": step,
                       "__KOVRA_INVOKE_KEY__": key}, separators=(",", ":"))


def drop(started: Started, source: str, text: str, paths: list[str]) -> str:
    (started.folder / "webview2-message.txt").write_text(text, encoding="utf-8")
    (started.folder / "webview2-files.txt").write_text("\n".join(paths) + "\n", encoding="utf-8")
    return started.engine.command(f"drop {source}").text


def delivered_drops(started: Started) -> list[str]:
    """The scripts that delivered a file-drop event to the page (not the listener's own
    registration, which names the event too)."""
    return [script for script in started.engine.executed_scripts() if is_drop_event(script)]


def is_drop_event(script: str) -> bool:
    return "kovra://file-drop" in script and "var deliver" in script


def listen_to_drops(started: Started, key: str) -> None:
    started.engine.post(APP_ROOT, request(key, 501, 502, "Event", {
        "cmd": "listen", "event": "kovra://file-drop", "windowLabel": None, "handler": 777}))
    started.engine.wait_for_script(lambda script: "_501" in script)


def test_files_dropped_on_the_window_reach_its_listener(started: Started):
    key = invoke_key(started)
    # The runtime's target takes the drop; the page's script hands it on.
    assert "AllowExternalDrop 1" in started.engine.calls()
    assert "postMessageWithAdditionalObjects" in started.engine.added_script()
    started.engine.command(f"commit {APP_ROOT}")
    listen_to_drops(started, key)
    assert drop(started, APP_ROOT, notice(key, "drop"), PATHS) == "done"
    delivered = started.engine.wait_for_script(is_drop_event)
    for path in PATHS:
        assert json.dumps(path, ensure_ascii=False) in delivered, delivered


def test_a_keyed_drop_notice_without_files_names_none(started: Started):
    # Any page can send a keyed text through the bridge's channel, but only the listener's own
    # channel carries File objects.
    key = invoke_key(started)
    started.engine.command(f"commit {APP_ROOT}")
    listen_to_drops(started, key)
    started.engine.post(APP_ROOT, notice(key, "drop"))
    started.engine.post(APP_ROOT, request(key, 601, 602, "App", {"cmd": "getAppName"}))
    started.engine.wait_for_script(lambda script: "_601" in script)
    assert delivered_drops(started) == []


def test_a_window_that_takes_no_drops_leaves_them_to_its_page(started: Started):
    make_second_window(started, fileDropEnabled=False)
    # The second window's page gets its own HTML drops: not refused, and not taken for the shell.
    assert "postMessageWithAdditionalObjects" not in started.engine.added_script()
    assert "AllowExternalDrop 0" not in started.engine.calls()
    assert drop(started, APP_ROOT, "", []) == "taken by the page"
