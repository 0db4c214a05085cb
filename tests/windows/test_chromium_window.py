"""The Windows program under Wine with a real engine behind the stand-in runtime: Debian's
headless Chromium (chromium_driver.py), painted into the program's window and driven by the
mouse and keyboard on it. The start page, its check of the timing server from the app origin
(under Chromium's own Local Network Access rule), the hand-over, the race, the Windows channel
script of the bridge and the close question, as a race official meets them."""

from __future__ import annotations

import json
import os
import subprocess
import urllib.request
from pathlib import Path

import pytest

from conftest import ChromiumDriver, Wine, WindowsBuild, answer_question
from webview2_stand_in import StandIn
from zelvarion_testing import gui, net

ROOT = Path(__file__).resolve().parents[2]
APP_ROOT = "https://kovra.localhost/"
TIMING_PAGE = "http://localhost:8787/"
# The timing page's clock box, a colour the start page does not have.
TIMING_CLOCK = (0x12, 0x1D, 0x38)
TIMEOUT = 90.0


@pytest.fixture
def display() -> None:
    if "DISPLAY" not in os.environ:
        pytest.fail("the window tests need a display: run under tests/run-with-display",
                    pytrace=False)


class Program:
    def __init__(self, wine: Wine, windows_build: WindowsBuild, folder: Path,
                 driver: ChromiumDriver):
        self.driver = driver
        StandIn(folder).install(windows_build, mode=driver.mode)
        self.process = wine.start(folder / "zelvarion.exe")

    def window(self) -> gui.Window:
        return gui.wait_until(
            lambda: next((w for w in gui.managed_windows() if w.title == gui.TITLE), None),
            TIMEOUT, "the main window")

    def close_start_notice(self) -> None:
        """Closes the notice of a start without the timing server (the test folder has no
        server.js), so that the start page behind it can be looked at."""
        def notice() -> gui.Window | None:
            return next((w for w in gui.managed_windows() if w.title == gui.START_NOTICE_TITLE),
                        None)
        gui.request_close(gui.wait_until(notice, TIMEOUT, "the start notice"))
        gui.wait_until(lambda: notice() is None, TIMEOUT, "the start notice closed")

    def page_url(self) -> str:
        return self.driver.run("location.href")

    def page_state(self, script: str):
        """The script's value in the page, or None while no page answers (a renderer or a
        browser that has just ended)."""
        try:
            return self.driver.run(script, timeout=10)
        except (AssertionError, OSError):
            return None

    def wait_for_page(self, url: str) -> None:
        gui.wait_until(lambda: self.page_url() == url, TIMEOUT, f"the page {url}", 0.25)

    def click(self, window: gui.Window, selector: str) -> None:
        """A click with the mouse on the element's middle, on the screen."""
        box = self.driver.run(
            f"(() => {{ const r = document.querySelector({json.dumps(selector)})"
            ".getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; })()")
        client = gui.client_box(window)
        x, y = client.x + int(box[0]), client.y + int(box[1])
        subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"],
                       check=True)


@pytest.fixture
def program(wine: Wine, windows_build: WindowsBuild, program_folder, display, chromium_driver):
    started = Program(wine, windows_build, program_folder(), chromium_driver)
    yield started
    if started.process.poll() is None:
        started.process.end()


def shows_timing_page(window: gui.Window) -> bool:
    box = gui.client_box(window)
    shot = gui.screenshot().crop((box.x, box.y, box.x + box.width, box.y + box.height))
    clock = sum(count for count, colour in shot.getcolors(maxcolors=1 << 20) or []
                if gui.close_to(colour, TIMING_CLOCK))
    return clock > 10_000  # the clock's box, some 700 by 100 pixels


def wait_for_timing_page(window: gui.Window) -> None:
    gui.wait_until(lambda: shows_timing_page(window), TIMEOUT,
                   "the timing page painted in the window", 0.25)


def timing_state() -> dict:
    with urllib.request.urlopen(f"http://{net.HOST}:{net.PORT}/state", timeout=10) as answer:
        return json.load(answer)


def test_the_start_page_waits_for_the_server_and_hands_over_to_the_race(
        program: Program, request):
    window = program.window()
    program.close_start_notice()
    gui.wait_for_start_page(window, TIMEOUT, name="chromium-start-page")
    assert program.page_url() == APP_ROOT + "index.html" or program.page_url() == APP_ROOT
    # Chromium blocks the app origin's check of loopback unless the program allows it; once the
    # server answers, the start page's own check hands over.
    request.getfixturevalue("timing_server")
    wait_for_timing_page(window)
    assert program.page_url() == TIMING_PAGE


def test_a_finisher_clicked_and_typed_in_the_window_reaches_the_timing_server(
        program: Program, timing_server):
    window = program.window()
    wait_for_timing_page(window)
    program.click(window, "#start")
    gui.wait_until(lambda: timing_state().get("raceStart") is not None, TIMEOUT,
                   "the race started by the click")
    program.click(window, "#bib")
    subprocess.run(["xdotool", "type", "--delay", "50", "42"], check=True)
    subprocess.run(["xdotool", "key", "Return"], check=True)
    finishers = gui.wait_until(lambda: timing_state()["finishers"], TIMEOUT,
                               "the finisher at the timing server")
    assert [f["bib"] for f in finishers] == ["42"]


def test_the_bridge_answers_own_pages_and_refuses_the_timing_page_in_chromium(
        program: Program, request):
    window = program.window()
    program.close_start_notice()
    gui.wait_for_start_page(window, TIMEOUT, name="chromium-bridge-start-page")
    invoke = ("window.__KOVRA_INVOKE__('kovra', {__kovraModule: %s, message: %s})"
              ".then(value => ({value}), error => ({error: String(error)}))")
    # An own page's request, through the Windows channel script, answered.
    named = program.driver.run(invoke % ('"App"', '{cmd: "getAppName"}'))
    assert named == {"value": "Zelvarion"}
    # An event emitted by the page reaches its listener.
    program.driver.run(
        "window.heard = []; " + invoke % ('"Event"', '{cmd: "listen", event: "ziel", '
                                          'windowLabel: null, handler: window.__KOVRA__'
                                          '.transformCallback(e => window.heard.push(e), false)}'))
    program.driver.run(invoke % ('"Event"', '{cmd: "emit", event: "ziel", windowLabel: null, '
                                 'payload: 42}'))
    heard = gui.wait_until(lambda: program.driver.run("window.heard"), TIMEOUT, "the event")
    assert [event["payload"] for event in heard] == [42]
    # The timing page is not the program's own: refused.
    request.getfixturevalue("timing_server")
    program.wait_for_page(TIMING_PAGE)
    refused = program.driver.run(invoke % ('"App"', '{cmd: "getAppName"}'))
    assert "value" not in refused, refused


def test_an_answer_sent_during_a_navigation_does_nothing_in_the_next_document(program: Program):
    window = program.window()
    program.close_start_notice()
    gui.wait_for_start_page(window, TIMEOUT, name="chromium-late-answer-start-page")
    # The next document sets a trap under the callback numbers the request uses and notes the
    # warnings of answers that find no callback, before any script of its own or the program's.
    program.driver.add_script("""
        window.trapped = []; window.warned = [];
        for (const id of [4242, 4343]) {
            Object.defineProperty(window, "_" + id, {
                value: (value) => trapped.push([id, value]), configurable: true });
        }
        const warn = console.warn;
        console.warn = function (...args) { warned.push(String(args[0])); return warn.apply(this, args); };
    """)
    # The navigation starts first; the request, sent from the start page while it is still
    # shown, is answered by the program only after that: the runtime runs the answer in the
    # next document, a start page of the same origin.
    next_page = APP_ROOT + "index.html?next"
    program.driver.run(f"""
        location.href = {json.dumps(next_page)};
        setTimeout(() => window.__KOVRA_IPC__({{ cmd: "kovra", __kovraModule: "App",
            message: {{ cmd: "getAppName" }}, callback: 4242, error: 4343 }}), 0);
        true""")
    program.wait_for_page(next_page)
    warned = gui.wait_until(
        lambda: program.page_state("window.warned.length || window.trapped.length")
        and program.page_state("[window.warned, window.trapped]"),
        TIMEOUT, "the answer in the next document")
    assert warned[1] == [], "the start page's answer ran in the next document"
    assert any("callback id 4242 " in text for text in warned[0]), warned


def test_the_close_button_asks_and_yes_ends_the_program_while_the_server_runs_on(
        program: Program, timing_server):
    window = program.window()
    wait_for_timing_page(window)
    gui.request_close(window)
    answer_question("y")
    run = program.process.finish(timeout=TIMEOUT)
    assert run.returncode == 0, run
    assert run.stdout.endswith(gui.CLOSED_LINE), run.stdout
    assert timing_server.poll() is None
    assert net.connect_outcome() == "accepted"


def test_a_crashed_page_and_a_lost_browser_bring_the_race_back_by_themselves(
        program: Program, timing_server):
    window = program.window()
    wait_for_timing_page(window)
    program.driver.run("window.before = true")
    # The renderer ends: the program reloads the page, a new document of the same address.
    program.driver.crash_renderer()
    gui.wait_until(lambda: program.page_state("[location.href, window.before ?? null]")
                   == [TIMING_PAGE, None], TIMEOUT, "the page reloaded after its renderer ended")
    program.driver.run("window.before = true")
    # The whole browser ends: a new one, a new web view, the page the window had.
    program.driver.end_browser()
    gui.wait_until(lambda: program.page_state("[location.href, window.before ?? null]")
                   == [TIMING_PAGE, None], TIMEOUT, "the page in a new browser")
    wait_for_timing_page(window)
    assert program.process.poll() is None
