"""What the windows of the Windows program share in the runtime, with the stand-in playing the
engine: one environment, whose browser process is lost for all of them at once, and profiles,
whose colour scheme every web view of the profile shares."""

from __future__ import annotations

from zelvarion_testing import gui

from test_webview2_bridge import invoke_key, request
from test_webview2_window import (  # noqa: F401 (the fixtures display and started)
    APP_ROOT, Started, display, in_order, started)

DARK = 2  # COREWEBVIEW2_PREFERRED_COLOR_SCHEME_DARK


def make_second_window(started: Started, **options) -> None:
    key = invoke_key(started)
    started.engine.command(f"commit {APP_ROOT}")  # the main window's page
    options = {"label": "zweites", "title": "Zweites Fenster", "width": 640, "height": 480,
               **options}
    started.engine.post(APP_ROOT, request(key, 601, 602, "Window",
                                          {"cmd": "createWebview", "data": {"options": options}}))
    started.engine.wait_for_script(lambda script: "_601" in script, timeout=30)
    gui.wait_until(
        lambda: any(w.title == "Zweites Fenster" for w in gui.managed_windows()),
        gui.WINDOW_TIMEOUT, "the second window")


def test_a_lost_browser_is_replaced_once_for_every_window(started: Started):
    make_second_window(started)
    started.engine.command(f"commit {APP_ROOT}index.html")  # the second window's page
    before = len(started.engine.calls())
    started.engine.send("process-failed 0")  # BROWSER_PROCESS_EXITED, heard by both web views

    calls = started.engine.wait_for_call(
        lambda calls: f"navigate {APP_ROOT}index.html" in calls[before:]
        and f"navigate {APP_ROOT}" in calls[before:], timeout=30)
    started.engine.command(f"request {APP_ROOT}")  # what the program posted has run
    calls = started.engine.calls()[before:]
    # One environment, made once the old browser's processes are gone; each window gets its
    # page back once, in a web view of the new one, and nothing is reloaded.
    assert [c for c in calls if c.startswith("environment ")] == [
        next(c for c in calls if c.startswith("environment "))], calls
    assert in_order(calls, "browser exited", "environment ")
    assert "environment while a browser of its data folder exits" not in calls
    assert calls.count("controller made") == 2, calls
    assert calls.count(f"navigate {APP_ROOT}") == 1, calls
    assert calls.count(f"navigate {APP_ROOT}index.html") == 1, calls
    assert "reload" not in calls
    assert "call after browser exit" not in calls
    assert started.process.poll() is None


def test_a_window_with_a_theme_of_its_own_changes_no_other(started: Started):
    make_second_window(started, theme="dark")
    calls = started.engine.calls()
    assert 'controller for window "Zweites Fenster" profile "zelvarion-dark"' in calls, calls
    assert f'profile "zelvarion-dark" PreferredColorScheme={DARK}' in calls
    # The main window has no theme of its own: its profile keeps the system's scheme.
    assert 'controller for window "Zelvarion"' in calls
    assert not any(call.startswith('profile "" PreferredColorScheme') for call in calls), calls
