"""Module Process and the shell's end under Wine, with an own page played through the stand-in
runtime: "exit" ends the page's programs, then the shell with its code, leaving the timing server
the shell started; "relaunch" starts the program anew with every character of its arguments and
ends the old one with 0; and a program the page started still running when the last window
closes is ended with the shell."""

from __future__ import annotations

import shutil
import sys
from pathlib import Path

import pytest

from conftest import Wine, WindowsBuild, answer_question, windows_path
from test_webview2_bridge import request
from test_webview2_shell import Page, command_interpreter
from test_webview2_window import (  # noqa: F401 (the fixtures display and started)
    APP_ROOT, Started, display, started)
from test_wine_startup import report_of, stand_in
from webview2_stand_in import StandIn
from zelvarion_testing import gui, net

# Beyond the ANSI code page (Greek, Japanese), within it, and with a space.
ARGUMENTS = ["--lauf", "\u03a9-\u65e5\u672c", "J\u00fcrgen", "Zeit Nahme"]


def sleeping_program(started: Started, wine: Wine, windows_build: WindowsBuild, page: Page
                     ) -> Path:
    """Starts, through cmd.exe, a program that sleeps; the program's path."""
    command_interpreter(wine, started.folder)
    program = started.folder / "enkel.exe"
    shutil.copy(windows_build.os_test_child, program)
    page.execute("node", ["/c", f"{windows_path(program)} sleep"])
    gui.wait_until(lambda: wine.processes_of(program), 30, "the page's program")
    return program


def assert_ended(wine: Wine, started: Started, program: Path) -> None:
    for each in (program, started.folder / "node.exe"):
        gui.wait_until(lambda: not wine.processes_of(each), 30, f"{each.name} ended")


def split_command_line(line: str) -> list[str]:
    """The arguments after the program's name, split by the C runtime's rules."""
    at = line.index('"', 1) + 1 if line.startswith('"') else len(line.split(None, 1)[0])
    arguments: list[str] = []
    current: list[str] | None = None
    quoted = False
    while at < len(line):
        char = line[at]
        if char in " \t" and not quoted:
            if current is not None:
                arguments.append("".join(current))
            current = None
            at += 1
            continue
        current = current if current is not None else []
        if char == "\\":
            run = len(line[at:]) - len(line[at:].lstrip("\\"))
            at += run
            if at < len(line) and line[at] == '"':
                current.append("\\" * (run // 2))
                if run % 2:
                    current.append('"')
                    at += 1
            else:
                current.append("\\" * run)
            continue
        if char == '"':
            quoted = not quoted
        else:
            current.append(char)
        at += 1
    if current is not None:
        arguments.append("".join(current))
    return arguments


@pytest.fixture
def started_with_its_server(wine: Wine, windows_build: WindowsBuild, program_folder, display):
    """The program started where it starts the timing server itself (the stand-in runtime as
    the portable one)."""
    folder = program_folder()
    (folder / "server.js").write_text("")
    runtime = stand_in(windows_build, folder / "portable-node", "listen")
    run = Started(wine, windows_build, folder)
    run.runtime = runtime
    yield run
    if not run.finished:
        sys.stderr.write(run.process.end().stderr.decode(errors="replace"))


def test_exit_ends_the_pages_programs_then_the_shell_with_its_code(
        started_with_its_server: Started, wine: Wine, windows_build: WindowsBuild):
    started = started_with_its_server
    page = Page(started)
    program = sleeping_program(started, wine, windows_build, page)
    started.engine.post_unanswered(APP_ROOT, request(page.key, 1, 2, "Process",
                                                     {"cmd": "exit", "exitCode": 3}))
    run = started.process.finish()
    assert run.returncode == 3, run
    # No window closed, so no closing line.
    assert gui.CLOSED_LINE not in run.stdout, run.stdout
    assert_ended(wine, started, program)
    # The timing server this shell started answers still.
    assert report_of(started.runtime)["arguments"][1] == "8787"
    assert net.connect_outcome() == "accepted"


def test_relaunch_starts_the_program_again_with_every_character_of_its_arguments(
        wine: Wine, windows_build: WindowsBuild, program_folder, display):
    with net.TcpListener():
        started = Started(wine, windows_build, program_folder(), arguments=ARGUMENTS)
        try:
            page = Page(started)
            program = sleeping_program(started, wine, windows_build, page)
            started.engine.post_unanswered(APP_ROOT, request(page.key, 1, 2, "Process",
                                                             {"cmd": "relaunch"}))
            run = started.process.finish()
            assert run.returncode == 0, run
            assert b"relaunch" not in run.stderr, run.stderr
            assert_ended(wine, started, program)

            # The new instance, which records beside the old one, which has ended.
            gui.wait_until(lambda: len(StandIn(started.folder).processes()) == 2, 60,
                           "the new instance")
            (first, line), (second, relaunched) = StandIn(started.folder).processes()
            # A new process, given this run's arguments as the system keeps them.
            assert first != second
            assert split_command_line(line) == ARGUMENTS, line
            assert split_command_line(relaunched) == ARGUMENTS, relaunched
        finally:
            if not started.finished:
                sys.stderr.write(started.process.end().stderr.decode(errors="replace"))


def test_a_pages_program_still_running_when_the_last_window_closes_is_ended(
        started: Started, wine: Wine, windows_build: WindowsBuild):
    page = Page(started)
    program = sleeping_program(started, wine, windows_build, page)
    gui.request_close(started.main_window())
    answer_question("y")
    run = started.process.finish()
    assert run.returncode == 0, run
    assert run.stdout.endswith(gui.CLOSED_LINE), run.stdout
    assert_ended(wine, started, program)
    assert net.connect_outcome() == "accepted"
