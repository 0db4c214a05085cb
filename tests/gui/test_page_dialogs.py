"""A timing page's own questions in the window: alert, confirm and prompt, called synchronously
by the everyday page (tests/gui/pages/everyday.html) on the timing server's page and on an own
page, show the engine's dialog over the window's page; the page's script waits until the user
answered with the keyboard (XTEST) and gets the answer as a browser gives it: confirm true for
OK (Enter, the default) and false for Cancel (Escape), prompt the text typed or null. A guarded
reset runs only after OK. While the page waits the window's close question still comes."""

from __future__ import annotations

import subprocess
import sys
from pathlib import Path

from zelvarion_testing import gui

sys.path.insert(0, str(Path(__file__).resolve().parent))

from everyday_server import PAGE_COLOUR, SERVER  # noqa: E402
from test_window_keys import OWN, OWN_PAGE, TIMEOUT, everyday_page  # noqa: E402


def dimmed(window: gui.Window) -> bool:
    """The engine's dialog is up: it darkens the page around it, here at the window's corner,
    which shows the page's background otherwise."""
    box = gui.client_box(window)
    corner = (box.x + box.width - 24, box.y + box.height - 24)
    colour = gui.screenshot().getpixel(corner)[:3]
    return all(channel <= wanted * 3 // 4 for channel, wanted in zip(colour, PAGE_COLOUR))


def wait_for_dialog(window: gui.Window) -> None:
    gui.wait_until(lambda: dimmed(window), TIMEOUT, "the page's dialog over the window", 0.2)


def answer(page, window: gui.Window, round: int, *keys: str, typed: str = "") -> dict:
    """Answers the dialog of round with the keys (after typing typed) and returns the page's
    report of what the question returned."""
    wait_for_dialog(window)
    gui.activate(window)
    if typed:
        subprocess.run(["xdotool", "type", "--delay", "30", typed], check=True, timeout=60)
    gui.press(window, *keys)
    return page.server.wait_for_report(f"answer-{round}", TIMEOUT)


def test_confirm_is_false_for_escape_and_true_for_enter_and_guards_a_reset():
    with everyday_page() as (run, window, page, _):
        page.focused()
        cases = [("Escape", False), ("Return", True)]
        for key, expected in cases:
            round = page.plan(SERVER, act="confirm", text="Lauf löschen?")
            got = answer(page, window, round, key)
            assert (got["kind"], got["type"], got["value"]) == ("confirm", "boolean", expected), got

        # if (!confirm(...)) return; reset(): Cancel keeps the results, OK resets them.
        kept = page.plan(SERVER, act="reset", text="Alle Zielzeiten löschen?")
        assert answer(page, window, kept, "Escape")["value"] is False
        reset = page.plan(SERVER, act="reset", text="Alle Zielzeiten löschen?")
        assert answer(page, window, reset, "Return")["value"] is True
        done = page.server.wait_for_report("reset", TIMEOUT)
        # The one reset is the round answered with OK, and the list was still whole then.
        assert (done["resets"], done["round"], done["finishers"]) == (1, reset, 2), done

        # An own page asks the same way.
        page.plan(SERVER, act="go", to=OWN_PAGE)
        page.loaded(1, OWN)
        own = page.plan(OWN, act="confirm", text="Lauf löschen?")
        got = answer(page, window, own, "Return")
        assert (got["type"], got["value"]) == ("boolean", True), got
        assert gui.windows_of(run.pid) == [window]


def test_prompt_gives_the_typed_text_or_null():
    with everyday_page() as (_, window, page, _):
        page.focused()
        typed = page.plan(SERVER, act="prompt", text="Startnummer", default="12")
        got = answer(page, window, typed, "Return", typed="217")
        assert (got["kind"], got["type"], got["value"]) == ("prompt", "string", "217"), got
        cancelled = page.plan(SERVER, act="prompt", text="Startnummer", default="12")
        got = answer(page, window, cancelled, "Escape")
        assert (got["type"], got["value"]) == ("object", None), got
        # The text went into the dialog, not into the page's bib field.
        assert page.report("input")["value"] == ""


def test_an_alert_holds_the_page_until_dismissed_while_the_close_question_still_comes():
    with everyday_page() as (run, window, page, _):
        page.focused()
        round = page.plan(SERVER, act="alert", text="Exportiert: 6 Zielzeiten")
        wait_for_dialog(window)
        # The window goes on meanwhile: its close question comes, and No keeps it.
        gui.request_close(window)
        (question,) = gui.wait_for_windows(run.pid, gui.QUESTION_TITLE)
        gui.press(question, "alt+n")
        gui.wait_until(lambda: not gui.windows_of(run.pid, gui.QUESTION_TITLE), TIMEOUT,
                       "the question answered")
        assert gui.windows_of(run.pid) == [window]
        # The page did not go on: its timer counted nothing since the alert was called, and
        # its report of the alert's return has not come.
        ticks_while_held = page.ticks()
        assert page.report(f"answer-{round}") is None
        got = answer(page, window, round, "Return")
        assert (got["kind"], got["value"]) == ("alert", "undefined"), got
        assert ticks_while_held <= got["ticksBefore"], (ticks_while_held, got)
        # And it runs again.
        page.wait("the page's timer running again", lambda r: (r.get("tick") or {}).get("ticks", 0)
                  > got["ticksBefore"])
