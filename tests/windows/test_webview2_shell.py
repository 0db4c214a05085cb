"""Module Shell end to end under Wine: an own page, played through the stand-in runtime, runs
the prefix's own Windows programs (cmd.exe, which the test puts beside the program as the scope's
"node", and cscript.exe, found in the system folder) and hears their lines, writes to one's
input, ends one and what it started, and gives them the empty environment or its own."""

from __future__ import annotations

import shutil
from pathlib import Path

from conftest import Wine, WindowsBuild, windows_path
from test_webview2_bridge import invoke_key, request
from test_webview2_window import (  # noqa: F401 (the fixtures display and started)
    APP_ROOT, Started, display, started)
from webview2_stand_in import handed_to
from zelvarion_testing import gui

EVENT_TIMEOUT = 60.0


class Page:
    """The own page's side of module Shell: each request gets callback numbers of its own."""

    def __init__(self, started: Started):
        self.started = started
        self.key = invoke_key(started)
        self.next_callback = 1000
        started.engine.command(f"commit {APP_ROOT}")

    def ask(self, message: dict, module: str = "Shell") -> object:
        """Posts the request and returns the value answered, or raises with the failure."""
        callback, error = self._callbacks(2)
        self.started.engine.post(APP_ROOT, request(self.key, callback, error, module, message))
        self.started.engine.wait_for_script(
            lambda script: f'window["_{callback}"]' in script or f'window["_{error}"]' in script,
            timeout=EVENT_TIMEOUT)
        scripts = self.started.engine.executed_scripts()
        failure = handed_to(scripts, error)
        assert not failure, failure
        (value,) = handed_to(scripts, callback)
        return value

    def execute(self, program: str, args: list[str], options: dict | None = None
                ) -> tuple[int, int]:
        """Starts the program; its process id and the callback that hears its events."""
        (events,) = self._callbacks(1)
        message = {"cmd": "execute", "program": program, "args": args, "onEventFn": events}
        if options is not None:
            message["options"] = options
        return self.ask(message), events

    def events(self, callback: int) -> list[dict]:
        """The events of one program, waited for up to its end."""
        def ended() -> list[dict] | None:
            events = handed_to(self.started.engine.executed_scripts(), callback)
            return events if events and events[-1]["event"] == "Terminated" else None
        return gui.wait_until(ended, EVENT_TIMEOUT, f"the program of callback {callback} ended")

    def _callbacks(self, count: int) -> list[int]:
        numbers = list(range(self.next_callback, self.next_callback + count))
        self.next_callback += count
        return numbers


def lines(events: list[dict]) -> list[tuple[str, str]]:
    return [(event["event"], event["payload"]) for event in events[:-1]]


def terminated(code: int) -> dict:
    return {"event": "Terminated", "payload": {"code": code, "signal": None}}


def command_interpreter(wine: Wine, folder: Path) -> None:
    """The prefix's cmd.exe as the scope's "node", found beside the program."""
    shutil.copy(wine.system_folder / "cmd.exe", folder / "node.exe")


def test_windows_programs_write_lines_that_reach_the_page(started: Started, wine: Wine):
    command_interpreter(wine, started.folder)
    page = Page(started)

    # cscript from the system folder: nothing of that name lies beside the program.
    script = started.folder / "zeilen.js"
    script.write_text('WScript.Echo("eins"); WScript.Echo("zwei drei"); WScript.Quit(4);\n')
    _, events = page.execute("cscript", ["//Nologo", windows_path(script)])
    outcome = page.events(events)
    # Each line as the program wrote it, CR LF kept at its end.
    assert lines(outcome) == [("Stdout", "eins\r\n"), ("Stdout", "zwei drei\r\n")], outcome
    assert outcome[-1] == terminated(4)

    # cmd.exe /c, with a line on each output.
    _, events = page.execute("node", ["/c", "echo eins& echo zwei 1>&2& exit /b 5"])
    outcome = page.events(events)
    assert sorted(lines(outcome)) == [("Stderr", "zwei \r\n"), ("Stdout", "eins\r\n")], outcome
    assert outcome[-1] == terminated(5)


def test_a_page_writes_to_a_programs_input(started: Started, wine: Wine):
    command_interpreter(wine, started.folder)
    page = Page(started)
    pid, events = page.execute("node", ["/v:on", "/c", "set /p zeile=& echo gelesen !zeile!"])
    assert page.ask({"cmd": "stdinWrite", "pid": pid, "buffer": "Gruss aus "}) is None
    # The same as bytes, and the end of the line.
    assert page.ask({"cmd": "stdinWrite", "pid": pid,
                     "buffer": list(b"der Seite\r\n")}) is None
    outcome = page.events(events)
    assert lines(outcome) == [("Stdout", "gelesen Gruss aus der Seite\r\n")], outcome
    assert outcome[-1] == terminated(0)


def test_killing_a_program_ends_what_it_started_and_reports_code_1(
        started: Started, wine: Wine, windows_build: WindowsBuild):
    command_interpreter(wine, started.folder)
    grandchild = started.folder / "enkel.exe"
    shutil.copy(windows_build.os_test_child, grandchild)
    page = Page(started)
    # cmd.exe waits for the program it started.
    pid, events = page.execute("node", ["/c", f"{windows_path(grandchild)} sleep"])
    gui.wait_until(lambda: wine.processes_of(grandchild), 30, "the program's own program")
    assert page.ask({"cmd": "killChild", "pid": pid}) is None
    outcome = page.events(events)
    assert outcome == [terminated(1)], outcome
    gui.wait_until(lambda: not wine.processes_of(grandchild), 30, "the program's program ended")
    gui.wait_until(lambda: not wine.processes_of(started.folder / "node.exe"), 30,
                   "the program ended")


def test_a_started_program_has_no_window_and_the_environment_it_was_given(
        started: Started, wine: Wine, windows_build: WindowsBuild):
    command_interpreter(wine, started.folder)
    reporter = started.folder / "bericht.exe"
    shutil.copy(windows_build.os_test_child, reporter)
    page = Page(started)
    # The console cmd.exe was given, which the program it starts shares: without a window.
    _, events = page.execute("node", ["/c", f"{windows_path(reporter)} console-window"])
    outcome = page.events(events)
    assert lines(outcome) == [("Stdout", "none")], outcome

    def environment(options: dict | None) -> dict[str, str]:
        _, events = page.execute("node", ["/c", "set"], options)
        outcome = page.events(events)
        assert outcome[-1] == terminated(0), outcome
        entries = [payload.rstrip("\r\n") for _, payload in lines(outcome)]
        return dict(entry.split("=", 1) for entry in entries if "=" in entry)

    empty = environment(None)
    given = environment({"env": {"ZELVARION_SEITE": "Wert aus der Seite"}})
    # The page's variable among the shell's own; without env, neither: only what the system
    # and cmd.exe set in every process.
    assert given["ZELVARION_SEITE"] == "Wert aus der Seite"
    assert "ZELVARION_SEITE" not in empty
    # Names as Windows compares them, ignoring case (cmd.exe adds "COMSPEC", the shell has
    # "ComSpec").
    empty_names = {name.upper() for name in empty}
    given_names = {name.upper() for name in given}
    assert empty_names < given_names, empty_names - given_names
    assert len(given_names - empty_names) > 1, (empty, given)
