"""A timing page's own questions and links in the Windows program under Wine, with Debian's
headless Chromium behind the stand-in runtime. The program leaves the runtime's default script
dialogs on, so the page's confirm, prompt and alert show the runtime's own dialog over the
program's window, the page's script waits for the answer and gets it as a browser gives it, and
the window's close question still comes meanwhile. A link with target "_blank" that the user
clicks reaches NewWindowRequested as the user's, one the page clicks by itself as the page's;
the program handles both and no window opens. (Whether the user's link then reaches the
system's handler depends on the open pattern, which Wine cannot check: it has no icu.dll.)"""

from __future__ import annotations

import json

import pytest

from conftest import ChromiumDriver, Wine, WindowsBuild, answer_question
from everyday_timing_server import EverydayTimingServer
from test_chromium_window import TIMEOUT, TIMING_PAGE, Program
from test_chromium_window import display  # noqa: F401 (a fixture of the window tests)
from webview2_stand_in import StandIn
from zelvarion_testing import gui

DIALOG_TITLE = "localhost:8787 says"
RESULTS = TIMING_PAGE + "ergebnisse"


@pytest.fixture
def program(wine: Wine, windows_build: WindowsBuild, program_folder, display,
            chromium_driver: ChromiumDriver):
    with EverydayTimingServer():
        folder = program_folder()
        started = Program(wine, windows_build, folder, chromium_driver)
        started.stand_in = StandIn(folder)
        try:
            started.window()
            started.wait_for_page(TIMING_PAGE)
            yield started
        finally:
            if started.process.poll() is None:
                started.process.end()


def ask(program: Program, question: str) -> None:
    """The page's own script asks, from a timer of its own as a guard before a reset would; what
    it got is pushed to window.asked once the question returns."""
    program.driver.run("(window.asked ??= [], setTimeout(() => { window.asked.push("
                       f"{question}); }}, 0), true)")


def answers(program: Program, count: int) -> list:
    return gui.wait_until(lambda: (got := program.page_state("window.asked")) is not None
                          and len(got) >= count and got, TIMEOUT, f"{count} answers of the page")


def dialogs_shown(program: Program) -> list[str]:
    return [call for call in program.stand_in.calls() if call.startswith("script dialog ")]


def test_the_runtimes_dialog_asks_and_the_page_gets_the_users_answer(program: Program):
    program.window()
    cases = [
        ('confirm("Lauf löschen?")', "Escape", False),
        ('confirm("Lauf löschen?")', "Return", True),  # OK is the default button
        ('prompt("Startnummer", "12")', "Return", "12"),
        ('prompt("Startnummer", "12")', "Escape", None),
        ('(alert("Gespeichert"), "dismissed")', "Return", "dismissed"),
    ]
    for number, (question, key, expected) in enumerate(cases, start=1):
        ask(program, question)
        answer_question(key, TIMEOUT, title=DIALOG_TITLE)
        assert answers(program, number)[-1] == expected, (question, key)
    shown = dialogs_shown(program)
    assert shown == [
        "script dialog confirm shown: Lauf löschen?", "script dialog answered Cancel",
        "script dialog confirm shown: Lauf löschen?", "script dialog answered OK",
        "script dialog prompt shown: Startnummer", "script dialog answered OK 12",
        "script dialog prompt shown: Startnummer", "script dialog answered Cancel",
        "script dialog alert shown: Gespeichert", "script dialog answered OK",
    ], shown
    # Nothing but the main window is left, and the page lives on.
    assert [w.title for w in gui.managed_windows() if w.title in (gui.TITLE, DIALOG_TITLE)] == \
        [gui.TITLE]
    assert program.page_url() == TIMING_PAGE


def test_the_close_question_comes_while_the_page_waits_for_its_dialog(program: Program):
    window = program.window()
    ask(program, 'confirm("Lauf löschen?")')
    gui.wait_until(lambda: any(w.title == DIALOG_TITLE for w in gui.managed_windows()), TIMEOUT,
                   "the runtime's dialog")
    gui.request_close(window)
    answer_question("Return")  # No, the question's default: the window stays
    assert program.process.poll() is None
    answer_question("Return", TIMEOUT, title=DIALOG_TITLE)
    assert answers(program, 1) == [True]


def test_a_blank_link_reaches_new_window_requested_and_opens_no_window(program: Program):
    window = program.window()
    program.driver.run(
        "document.body.insertAdjacentHTML('afterbegin', '<a id=\"results-link\" target=\"_blank\""
        f" href={json.dumps(RESULTS)} style=\"display:block;padding:20px\">Ergebnisse</a>'), true")
    program.click(window, "#results-link")
    clicked = f"new window {RESULTS} by the user handled"
    program.stand_in.wait_for_call(clicked, timeout=TIMEOUT)
    # The same link clicked by the page's script: no gesture of the user's.
    program.driver.run("document.getElementById('results-link').click(), true")
    by_page = f"new window {RESULTS} by the page handled"
    program.stand_in.wait_for_call(by_page, timeout=TIMEOUT)
    calls = program.stand_in.calls()
    assert [call for call in calls if call.startswith("new window")] == [clicked, by_page], calls
    assert [w.title for w in gui.managed_windows() if w.title == gui.TITLE] == [gui.TITLE]
    assert program.page_url() == TIMING_PAGE
