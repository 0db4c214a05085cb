"""The bridge on Windows, with the stand-in runtime playing the page: texts posted with
window.chrome.webview.postMessage reach the core, which answers an own page's request through a
script run in the page and refuses a page of another origin with its usual text."""

from __future__ import annotations

import json
import re
import shutil

import pytest

from conftest import WindowsBuild, answer_question
from zelvarion_testing import gui

from test_webview2_window import (  # noqa: F401 (the fixtures display and started)
    APP_ROOT, TIMING_PAGE, Started, display, started)

KEY = re.compile(r'\\"__KOVRA_INVOKE_KEY__\\":\\"([^"\\]+)\\"')


def request(key: str | None, callback: int, error: int, module: str, message: dict) -> str:
    envelope = {"cmd": "kovra", "callback": callback, "error": error, "__kovraModule": module,
                "message": message}
    if key is not None:
        envelope["__KOVRA_INVOKE_KEY__"] = key
    return json.dumps(envelope)


def invoke_key(started: Started) -> str:
    script = started.engine.added_script()
    assert script is not None, "no script was added to run on every document"
    # Its pages post through WebView2's own channel.
    assert "window.chrome && window.chrome.webview" in script
    assert "webkit.messageHandlers" not in script
    # The same key wherever the script writes it in.
    (key,) = set(KEY.findall(script))
    return key


def test_an_own_page_is_answered_and_another_origin_refused(started: Started):
    key = invoke_key(started)
    started.engine.command(f"commit {APP_ROOT}")
    started.engine.post(APP_ROOT, request(key, 101, 102, "App", {"cmd": "getAppName"}))
    started.engine.wait_for_script(lambda script: "_101" in script and '"Zelvarion"' in script)

    started.engine.command(f"commit {TIMING_PAGE}")
    started.engine.post(TIMING_PAGE, request(key, 201, 202, "App", {"cmd": "getAppName"}))
    refusal = started.engine.wait_for_script(lambda script: "_202" in script)
    assert (f"Scope not defined for window `main` and URL `{TIMING_PAGE}`") in refusal
    assert not any("_201" in script for script in started.engine.executed_scripts())


@pytest.mark.parametrize("text, line", [
    (request(None, 1, 2, "App", {"cmd": "getAppName"}),
     "received ipc message without a __KOVRA_INVOKE_KEY__"),
    (request("falsch", 1, 2, "App", {"cmd": "getAppName"}), "falsch"),
])
def test_a_request_without_the_right_key_is_not_carried_out(started: Started, text: str, line: str):
    started.engine.command(f"commit {APP_ROOT}")
    started.engine.post(APP_ROOT, text)
    # Texts are read in order: once a later request is answered, the first had its turn.
    started.engine.post(APP_ROOT, request(invoke_key(started), 301, 302, "App",
                                          {"cmd": "getAppName"}))
    started.engine.wait_for_script(lambda script: "_301" in script)
    assert not any(re.search(r"\b_[12]\b", script) for script in started.engine.executed_scripts())
    output = started.process.end()
    assert line.encode() in output.stderr, output.stderr


@pytest.mark.parametrize("how", ["page", "frame"])
def test_a_keyed_request_is_judged_by_its_sender_too(started: Started, how: str):
    # Messages are not ordered with navigations: a foreign page's request may be delivered
    # after the window committed an own page. The runtime names each message's sender.
    key = invoke_key(started)
    started.engine.command(f"commit {APP_ROOT}")
    foreign = request(key, 801, 802, "App", {"cmd": "getAppName"})
    if how == "page":
        started.engine.post(TIMING_PAGE, foreign)
    else:
        started.engine.command("frame-created rahmen")
        assert started.engine.frame_post("https://example.org/rahmen.html", foreign).text == "done"
    started.engine.wait_for_script(lambda script: "_802" in script)
    # An own sender's request after it is answered.
    started.engine.post(APP_ROOT, request(key, 901, 902, "App", {"cmd": "getAppName"}))
    started.engine.wait_for_script(lambda script: "_901" in script)
    assert not any("_801" in script for script in started.engine.executed_scripts())


def test_a_nul_inside_a_posted_text_makes_it_unreadable(started: Started):
    key = invoke_key(started)
    started.engine.command(f"commit {APP_ROOT}")
    # Cut at the NUL, the text would be a keyed request; whole, it is no JSON.
    started.engine.post(APP_ROOT, request(key, 11, 12, "App", {"cmd": "getAppName"})
                        + "\0 und was auch immer")
    started.engine.post(APP_ROOT, request(key, 21, 22, "App", {"cmd": "getAppName"}))
    started.engine.wait_for_script(lambda script: "_21" in script)
    assert not any(re.search(r"\b_11\b", script) for script in started.engine.executed_scripts())


def test_a_frame_is_heard_and_holds_no_key(started: Started):
    started.engine.command(f"commit {APP_ROOT}")
    assert started.engine.command("frame-created rahmen").text == "done"
    assert "frame handler added WebMessageReceived" in started.engine.calls()
    # What the page's script lets a frame send: the request without the key.
    answer = started.engine.frame_post(APP_ROOT + "rahmen.html",
                                       request(None, 401, 402, "App", {"cmd": "getAppName"}))
    assert answer.text == "done"
    started.engine.post(APP_ROOT, request(invoke_key(started), 501, 502, "App",
                                          {"cmd": "getAppName"}))
    started.engine.wait_for_script(lambda script: "_501" in script)
    assert not any(re.search(r"\b_40[12]\b", s) for s in started.engine.executed_scripts())
    output = started.process.end()
    assert b"received ipc message without a __KOVRA_INVOKE_KEY__" in output.stderr, output.stderr


def test_a_second_window_made_by_the_page_is_announced_and_asks_before_it_closes(
        started: Started):
    key = invoke_key(started)
    started.engine.command(f"commit {APP_ROOT}")
    started.engine.post(APP_ROOT, request(key, 501, 502, "Event", {
        "cmd": "listen", "event": "kovra://window-created", "windowLabel": None, "handler": 777}))
    started.engine.wait_for_script(lambda script: "_501" in script)
    options = {"label": "zweites", "title": "Zweites Fenster", "width": 640, "height": 480}
    started.engine.post(APP_ROOT, request(key, 601, 602, "Window",
                                          {"cmd": "createWebview", "data": {"options": options}}))
    started.engine.wait_for_script(lambda script: "_601" in script, timeout=30)
    # The main window's listener hears of it.
    started.engine.wait_for_script(
        lambda script: "kovra://window-created" in script and "zweites" in script
        and "registry" not in script)
    assert 'controller for window "Zweites Fenster"' in started.engine.calls()
    # The second window's first page waited for its bridge script too.
    assert "navigate before the added script is ready" not in started.engine.calls()
    second = gui.wait_until(
        lambda: next((w for w in gui.managed_windows() if w.title == "Zweites Fenster"), None),
        gui.WINDOW_TIMEOUT, "the second window")
    box = gui.client_box(second)
    assert (box.width, box.height) == (640, 480)

    # The second window's own page manages it: a setter, then getters, against what the
    # desktop shows.
    started.engine.command(f"commit {APP_ROOT}")  # in the newest web view, the second window's

    def manage(callback: int, operation: dict) -> None:
        started.engine.post(APP_ROOT, request(key, callback, callback + 1, "Window", {
            "cmd": "manage", "data": {"cmd": operation}}))

    manage(701, {"type": "setSize", "payload": {"type": "Physical",
                                                "data": {"width": 500, "height": 300}}})
    started.engine.wait_for_script(lambda script: "_701" in script)
    gui.wait_until(lambda: (gui.client_box(second).width, gui.client_box(second).height)
                   == (500, 300), 10, "the second window at its new size")
    manage(711, {"type": "innerSize"})
    size = started.engine.wait_for_script(lambda script: "_711" in script)
    assert '"width":500' in size.replace(" ", "") and '"height":300' in size.replace(" ", ""), size
    manage(721, {"type": "setTitle", "payload": "Zweites, geändert"})
    gui.wait_until(lambda: any(w.title == "Zweites, geändert" for w in gui.managed_windows()),
                   10, "the new title")
    second = next(w for w in gui.managed_windows() if w.title == "Zweites, geändert")

    gui.request_close(second)
    answer_question("y")
    gui.wait_until(lambda: not any(w.title == "Zweites, geändert" for w in gui.managed_windows()),
                   10, "the second window gone")
    assert started.process.poll() is None
    assert any(w.title == gui.TITLE for w in gui.managed_windows())


def answered_value(script: str) -> object:
    """The value an answer script hands to the page: literal, or a large one through JSON.parse."""
    quoted = re.search(r"JSON\.parse\('((?:[^'\\]|\\.)*)'\)", script)
    if quoted:
        escapes = {"n": "\n", "r": "\r", "\\": "\\", "'": "'"}
        text = re.sub(r"\\(.)", lambda escape: escapes[escape.group(1)], quoted.group(1))
        return json.loads(text)
    value, _ = json.JSONDecoder().raw_decode(script, script.index('{"code"'))
    return value


def test_a_programs_environment_holds_each_name_once_in_the_order_windows_keeps(
        started: Started, windows_build: WindowsBuild):
    # "node" is found beside the program; this one lists the environment it was given.
    shutil.copy(windows_build.folder / "tests" / "os" / "os_test_child.exe",
                started.folder / "node.exe")
    started.engine.command(f"commit {APP_ROOT}")
    # What Wine sets in every process it starts, after the block it was given: what a program
    # started with an empty environment lists.
    wine_own = {entry.split("=", 1)[0] for entry in listed_environment(started, 201, None)}
    inherited = {entry.split("=", 1)[0].upper(): entry.split("=", 1)[0]
                 for entry in listed_environment(started, 203, {})}
    assert "PATH" in inherited and "WINDIR" in inherited
    # Each spelled unlike the shell's own, so only a comparison that ignores case finds it.
    env = {inherited["PATH"].swapcase(): "C:\\page",
           inherited["WINDIR"].swapcase(): "C:\\Fenster",
           "zelvarion_neu": "1"}
    entries = listed_environment(started, 205, env)
    names = [entry.split("=", 1)[0] for entry in entries]
    # One entry a variable, the page's replacing the shell's whatever the case.
    assert len({name.upper() for name in names}) == len(names), names
    for name, value in env.items():
        assert f"{name}={value}" in entries, entries
    assert {name.upper() for name in names} == set(inherited) | {"ZELVARION_NEU"}
    # Sorted as the system compares names: by their upper-case forms ("_" after the letters).
    given = [name for name in names if name not in wine_own]
    assert given == sorted(given, key=lambda name: [ord(c) for c in name.upper()]), given


def listed_environment(started: Started, callback: int, env: dict | None) -> list[str]:
    """The entries of the environment a program started by the page received, with the page's
    env option (none: the option left out)."""
    options = {} if env is None else {"env": env}
    started.engine.post(APP_ROOT, request(invoke_key(started), callback, callback + 1, "Shell", {
        "cmd": "executeAndReturn", "program": "node", "args": ["environment"],
        "options": options}))
    result = answered_value(
        started.engine.wait_for_script(lambda script: f"_{callback}" in script))
    assert result["code"] == 0, result
    return result["stdout"].splitlines()


def test_the_pages_cursor_is_set_by_a_style_in_every_document(started: Started):
    # The web view's own window covers the client area and takes its cursor from the page: the
    # window's own cursor would never show there.
    key = invoke_key(started)
    started.engine.command(f"commit {APP_ROOT}")

    def manage(callback: int, operation: dict) -> str:
        started.engine.post(APP_ROOT, request(key, callback, callback + 1, "Window", {
            "cmd": "manage", "data": {"cmd": operation}}))
        # Answered through the callback, or refused through the error callback.
        return started.engine.wait_for_script(
            lambda script: re.search(rf"\b_{callback}\b|\b_{callback + 1}\b", script))

    def styled(cursor: str) -> list[str]:
        return [script for script in started.engine.executed_scripts()
                if f"cursor: {cursor} !important" in script]

    manage(101, {"type": "setCursorIcon", "payload": "pointer"})
    assert len(styled("pointer")) == 1
    # A new document gets it again.
    started.engine.command(f"commit {APP_ROOT}index.html")
    started.engine.wait_for_script(lambda script: len(styled("pointer")) == 2)
    manage(201, {"type": "setCursorVisible", "payload": False})
    assert len(styled("none")) == 1
    # An unknown name changes nothing and reaches no script.
    answer = manage(301, {"type": "setCursorIcon", "payload": "x'; alert(1); '"})
    assert "_302" in answer
    assert not any("alert(1)" in script and "!important" in script
                   for script in started.engine.executed_scripts())
