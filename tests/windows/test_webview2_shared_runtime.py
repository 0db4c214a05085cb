"""What the windows of the Windows program share in the runtime, with the stand-in playing the
engine: one environment, whose browser process is lost for all of them at once, one profile,
whose data and colour scheme every web view shares, and after the runtime was updated a new
environment, of the browser that holds the data folder."""

from __future__ import annotations

from zelvarion_testing import gui

from conftest import answer_question
from test_webview2_bridge import invoke_key, request
from test_webview2_window import (  # noqa: F401 (the fixtures display and started)
    APP_ROOT, Started, display, in_order, started)

AUTO = 0  # COREWEBVIEW2_PREFERRED_COLOR_SCHEME_AUTO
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


def test_a_window_with_a_theme_of_its_own_shares_the_timing_uis_data(started: Started):
    make_second_window(started, theme="dark")
    calls = started.engine.calls()
    # Both web views of the one default profile, whose storage is the timing UI's in every
    # window: no profile of a name.
    assert 'controller for window "Zweites Fenster"' in calls, calls
    assert not any(" profile " in call for call in calls if call.startswith("controller for")), calls
    # The windows differ (the main window follows the system): the profile's scheme, every
    # window's, is the system's; the dark window keeps its own theme in its frame alone.
    assert [c for c in calls if c.startswith('profile "" PreferredColorScheme=')] == [
        f'profile "" PreferredColorScheme={AUTO}'], calls


def test_the_pages_take_a_theme_once_every_window_has_it(started: Started):
    make_second_window(started, theme="dark")
    # The main window goes; the dark one is all that is left.
    gui.request_close(started.main_window())
    answer_question("y")
    calls = started.engine.wait_for_call(f'profile "" PreferredColorScheme={DARK}', timeout=30)
    assert started.process.poll() is None, calls


def test_after_a_lost_browser_the_new_profile_takes_the_windows_theme_again(started: Started):
    make_second_window(started, theme="dark")
    gui.request_close(started.main_window())
    answer_question("y")
    started.engine.wait_for_call(f'profile "" PreferredColorScheme={DARK}', timeout=30)
    started.engine.command(f"commit {APP_ROOT}index.html")  # the dark window's page
    before = len(started.engine.calls())
    started.engine.send("process-failed 0")  # BROWSER_PROCESS_EXITED

    calls = started.engine.wait_for_call(
        lambda calls: in_order(calls[before:], "environment ", "controller made",
                               f"navigate {APP_ROOT}index.html"),
        timeout=30)[before:]
    # The new browser's profile starts with the system's scheme: the dark window's page is
    # given the dark one again before it is shown.
    assert in_order(calls, "environment ", "controller made",
                    f'profile "" PreferredColorScheme={DARK}',
                    f"navigate {APP_ROOT}index.html"), calls
    assert started.process.poll() is None, calls


def test_after_a_runtime_update_a_new_window_gets_no_web_view_while_the_old_browser_lives(
        started: Started):
    key = invoke_key(started)
    started.engine.command(f"commit {APP_ROOT}")  # the main window's page
    started.engine.command("runtime-update")
    before = len(started.engine.calls())
    options = {"label": "zweites", "title": "Zweites Fenster", "width": 640, "height": 480}
    started.engine.post(APP_ROOT, request(key, 601, 602, "Window",
                                          {"cmd": "createWebview", "data": {"options": options}}))
    script = started.engine.wait_for_script(lambda script: "_602" in script, timeout=30)
    calls = started.engine.calls()[before:]
    # The old environment's version is gone: its creation fails. The one new environment is of
    # the browser that still holds the data folder for the main window, of the old version, and
    # fails alike: a new version needs every web view of the old one closed first.
    assert in_order(calls, 'controller for window "Zweites Fenster"',
                    "controller of an environment older than the runtime", "controller failed",
                    "environment ",
                    "data folder held by the old version's browser: the environment is of it",
                    "answered with an environment", 'controller for window "Zweites Fenster"',
                    "controller of an environment older than the runtime",
                    "controller failed"), calls
    assert len([c for c in calls if c.startswith("environment ")]) == 1, calls
    assert "environment while a browser of its data folder exits" not in calls
    # The page hears why; the main window and its web view go on.
    assert "cannot be made" in script and "tried again with a new environment" in script, script
    assert not any(w.title == "Zweites Fenster" for w in gui.managed_windows())
    assert started.process.poll() is None
    assert any(w.title == gui.TITLE for w in gui.managed_windows())


def test_a_window_that_gets_no_web_view_even_from_a_new_environment_closes(started: Started):
    key = invoke_key(started)
    started.engine.command(f"commit {APP_ROOT}")
    # Every controller fails from now on, the new environment's too.
    (started.folder / "webview2-mode.txt").write_text("no-controller 0x80004005")
    before = len(started.engine.calls())
    options = {"label": "zweites", "title": "Zweites Fenster", "width": 640, "height": 480}
    started.engine.post(APP_ROOT, request(key, 601, 602, "Window",
                                          {"cmd": "createWebview", "data": {"options": options}}))
    script = started.engine.wait_for_script(lambda script: "_602" in script, timeout=30)
    calls = started.engine.calls()[before:]
    assert calls.count("controller failed") == 2, calls
    assert len([c for c in calls if c.startswith("environment ")]) == 1, calls
    # The page hears why, the window is gone, and the main window goes on.
    assert "cannot be made" in script and "tried again with a new environment" in script, script
    assert not any(w.title == "Zweites Fenster" for w in gui.managed_windows())
    assert started.process.poll() is None
