"""The Windows program's start-up under Wine: the console transcripts byte for byte, what the
started runtime receives, and the fatal end, since no WebView2 runtime runs under Wine: the real
loader beside the program finds none, and without the loader the report names it."""

from __future__ import annotations

import errno
import json
import os
import pty
import re
import shutil
import time
from pathlib import Path

import pytest

from conftest import Run, Wine, WindowsBuild, windows_path
from zelvarion_testing import console, net

# The loader's answer when no runtime is installed: HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), in
# the system's words and as a code.
RUNTIME_MISSING_REPORT = re.compile(rb"Fehler beim Starten der Anwendung: the WebView2 runtime is "
                                    rb"not installed: [^\n]+ \(0x80070002\)\n")


# What a user who double-clicked the program sees besides the report, nobody reading standard
# error: the box names the runtime and says that the program cannot start without it.
RUNTIME_MISSING_BOX = [
    "Zelvarion kann nicht starten",
    "Die Microsoft Edge WebView2 Runtime ist auf diesem Computer nicht installiert. Zelvarion "
    "kann ohne sie nicht starten.",
    "",
    "Bitte installieren Sie die Microsoft Edge WebView2 Runtime von Microsoft und starten Sie "
    "Zelvarion danach erneut.",
]


def assert_runtime_missing_end(run: Run) -> None:
    """The report, all of standard error, and the box beside it; no orderly exit code."""
    assert RUNTIME_MISSING_REPORT.fullmatch(run.stderr), run.stderr
    assert run.runtime_missing_box == RUNTIME_MISSING_BOX, run.runtime_missing_box
    assert run.returncode != 0


def assert_fatal_end(run: Run) -> None:
    # Row 16 was the last line.
    assert run.stdout.endswith(console.transcript(console.STARTING_UI))
    assert_runtime_missing_end(run)


def stand_in(build: WindowsBuild, folder: Path, mode: str) -> Path:
    """Puts the stand-in runtime into folder as node.exe; it listens or stays silent."""
    folder.mkdir(parents=True, exist_ok=True)
    runtime = folder / "node.exe"
    shutil.copy(build.stand_in_runtime, runtime)
    (folder / "mode.txt").write_text(mode)
    return runtime


def report_of(runtime: Path) -> dict:
    report = runtime.parent / "report.json"
    deadline = time.monotonic() + 10
    while not report.exists():
        assert time.monotonic() < deadline, "the started runtime wrote no report"
        time.sleep(0.05)
    return json.loads(report.read_text())


def test_server_already_answering(wine: Wine, program_folder):
    folder = program_folder()
    with net.TcpListener():
        run = wine.run(folder / "zelvarion.exe")
    assert run.stdout == console.already_running()
    assert_fatal_end(run)


def test_script_missing_names_the_program_folder_in_quoted_form(wine: Wine, program_folder):
    folder = program_folder("Ziel 'A' Lauf")
    run = wine.run(folder / "zelvarion.exe")
    assert run.stdout == console.not_found(windows_path(folder))
    assert b"\"Z:\\\\" in run.stdout  # every backslash doubled
    assert_fatal_end(run)


def test_portable_runtime_started_detached_and_answering(wine: Wine, program_folder,
                                                         windows_build: WindowsBuild):
    folder = program_folder("Zeit nahme")
    (folder / "server.js").write_text("// the stand-in runtime does not read it\n")
    runtime = stand_in(windows_build, folder / "portable-node", "listen")
    run = wine.run(folder / "zelvarion.exe")

    pid = console.printed_pid(run.stdout)
    script = windows_path(folder / "server.js")
    assert run.stdout == console.started_and_ready(windows_path(runtime), script, pid)
    assert_fatal_end(run)

    report = report_of(runtime)
    assert report["pid"] == pid
    # The script path with its space arrives as one argument; the program name is always quoted.
    assert report["arguments"] == [script, "8787"]
    assert report["command_line"] == f'"{windows_path(runtime)}" "{script}" 8787'
    assert report["working_folder"] == windows_path(folder)
    # Standard handles on the null device, no console of its own.
    assert (report["input"], report["output"], report["errors"]) == ("char", "char", "char")
    assert report["console"] is False
    # The shell has ended; the timing server it started has not.
    assert net.connect_outcome() == "accepted"


def test_a_program_folder_beyond_ascii_starts_without_a_unicode_library(
        wine: Wine, program_folder, windows_build: WindowsBuild):
    # Wine has no icu.dll, as Windows 10 before version 1903 has none; a user name such as
    # "Jürgen" puts the program into such a folder.
    folder = program_folder("Zeitmessung J\u00fcrgen")
    (folder / "server.js").write_text("")
    runtime = stand_in(windows_build, folder / "portable-node", "listen")
    run = wine.run(folder / "zelvarion.exe")

    pid = console.printed_pid(run.stdout)
    script = windows_path(folder / "server.js")
    assert run.stdout == console.started_and_ready(windows_path(runtime), script, pid)
    # Row 9 byte for byte: backslashes doubled, the umlaut as itself, precomposed, in UTF-8.
    row_9 = b'[KOVRA] Server-Script: "' + script.replace("\\", "\\\\").encode() + b'"\n'
    assert row_9.endswith(b'\\\\Zeitmessung J\xc3\xbcrgen\\\\server.js"\n'), row_9
    assert row_9 in run.stdout
    # Then the web view's start, which under Wine finds no runtime.
    assert_fatal_end(run)


@pytest.mark.parametrize("where", ["program folder", "PATH"])
def test_bare_runtime_name_is_searched(wine: Wine, program_folder, windows_build: WindowsBuild,
                                       tmp_path: Path, where: str):
    folder = program_folder()
    (folder / "server.js").write_text("")
    runtime_folder = folder if where == "program folder" else tmp_path / "runtime"
    runtime = stand_in(windows_build, runtime_folder, "listen")
    run = wine.run(folder / "zelvarion.exe",
                   extra_path=None if where == "program folder" else runtime_folder)

    pid = console.printed_pid(run.stdout)
    assert run.stdout == console.started_and_ready("node", windows_path(folder / "server.js"), pid)
    assert report_of(runtime)["pid"] == pid
    assert_fatal_end(run)


# Where the script and the runtimes lie, and which of them is started: each layout makes the
# program folder's neighbourhood and answers (the runtime as row 8 names it, the runtime's file
# that must be the one started, the script expected, the runtimes that must stay unstarted).
def script_only_in_the_parent(wine, build, folder, tmp_path):
    (folder.parent / "server.js").write_text("")
    runtime = stand_in(build, folder / "portable-node", "listen")
    return windows_path(runtime), runtime, folder.parent / "server.js", []


def script_beside_and_in_the_parent(wine, build, folder, tmp_path):
    (folder / "server.js").write_text("")
    (folder.parent / "server.js").write_text("")
    runtime = stand_in(build, folder / "portable-node", "listen")
    return windows_path(runtime), runtime, folder / "server.js", []


def portable_folder_without_its_runtime(wine, build, folder, tmp_path):
    (folder / "server.js").write_text("")
    (folder / "portable-node").mkdir()
    (folder / "portable-node" / "readme.txt").write_text("no runtime here\n")
    return "node", stand_in(build, folder, "listen"), folder / "server.js", []


def system_folder_before_path(wine, build, folder, tmp_path):
    (folder / "server.js").write_text("")
    on_path = stand_in(build, tmp_path / "runtime", "listen")
    return "node", stand_in(build, wine.system_folder, "listen"), folder / "server.js", [on_path]


@pytest.mark.parametrize("layout", [script_only_in_the_parent, script_beside_and_in_the_parent,
                                    portable_folder_without_its_runtime,
                                    system_folder_before_path])
def test_the_script_and_runtime_found_by_their_order(wine: Wine, program_folder,
                                                     windows_build: WindowsBuild,
                                                     tmp_path: Path, layout):
    folder = program_folder()
    try:
        program, runtime, script, unstarted = layout(wine, windows_build, folder, tmp_path)
        run = wine.run(folder / "zelvarion.exe", extra_path=tmp_path / "runtime")
        pid = console.printed_pid(run.stdout)
        assert run.stdout == console.started_and_ready(program, windows_path(script), pid)
        assert_fatal_end(run)
        report = report_of(runtime)
        assert report["pid"] == pid
        assert report["arguments"] == [windows_path(script), "8787"]
        # The program folder, also for a script from the parent folder.
        assert report["working_folder"] == windows_path(folder)
        for other in unstarted:
            assert not (other.parent / "report.json").exists()
    finally:
        # The prefix's system folder outlives the test.
        for name in ("node.exe", "mode.txt", "report.json"):
            (wine.system_folder / name).unlink(missing_ok=True)


def test_started_runtime_that_never_answers(wine: Wine, program_folder,
                                            windows_build: WindowsBuild):
    folder = program_folder()
    (folder / "server.js").write_text("")
    runtime = stand_in(windows_build, folder / "portable-node", "silent")
    run = wine.run(folder / "zelvarion.exe")

    pid = console.printed_pid(run.stdout)
    assert run.stdout == console.started_without_answer(
        windows_path(runtime), windows_path(folder / "server.js"), pid)
    assert_fatal_end(run)


def test_no_runtime_anywhere(wine: Wine, program_folder):
    folder = program_folder()
    (folder / "server.js").write_text("")
    run = wine.run(folder / "zelvarion.exe")
    assert run.stdout == console.creation_failed("node", windows_path(folder / "server.js"),
                                                 "program not found")
    assert_fatal_end(run)


def test_unusable_runtime_reports_the_system_error(wine: Wine, program_folder):
    folder = program_folder()
    (folder / "server.js").write_text("")
    runtime = folder / "portable-node" / "node.exe"
    runtime.parent.mkdir()
    runtime.write_bytes(b"not a program\n")
    run = wine.run(folder / "zelvarion.exe")

    # The system's words are Wine's; the code is ERROR_BAD_EXE_FORMAT.
    marker = "\x00"
    expected = console.creation_failed(windows_path(runtime), windows_path(folder / "server.js"),
                                       marker)
    before, after = expected.split(marker.encode())
    pattern = re.escape(before) + rb"[^\n]*\S \(os error 193\)" + re.escape(after)
    assert re.fullmatch(pattern, run.stdout), run.stdout.decode()
    assert_fatal_end(run)


@pytest.mark.parametrize("stdout", ["closed", "pipe without reader"])
def test_without_a_usable_standard_output_the_start_up_runs_as_always(wine: Wine,
                                                                        program_folder,
                                                                        stdout: str):
    folder = program_folder()
    if stdout == "closed":
        run = wine.run(folder / "zelvarion.exe", stdout="closed")
    else:
        read_end, write_end = os.pipe()
        os.close(read_end)
        try:
            run = wine.run(folder / "zelvarion.exe", stdout=write_end)
        finally:
            os.close(write_end)
    # Every line was skipped; the sequence still went on to the window shell's fatal path.
    assert_runtime_missing_end(run)


# Wine's console on a terminal: its cursor switched off and on around each write, the rest of a
# wrapped line cleared, and each line feed sent as the terminal wants it.
TERMINAL_CONTROL = re.compile(rb"\x1b\[\?25[lh]|\x1b\[K|\r")


def terminal_output(primary: int) -> bytes:
    """All the terminal was given, read once every writer has gone."""
    shown = b""
    while True:
        try:
            chunk = os.read(primary, 4096)
        except OSError as error:  # the last writer has gone
            if error.errno == errno.EIO:
                return shown
            raise
        if not chunk:
            return shown
        shown += chunk


def test_a_console_shows_the_lines_own_characters(wine: Wine, program_folder):
    # Standard output on a terminal: Wine gives the program a console there, as a console window
    # would be on Windows, and puts on the terminal the characters the console received.
    folder = program_folder()
    primary, secondary = pty.openpty()
    try:
        try:
            with net.TcpListener():
                run = wine.run(folder / "zelvarion.exe", stdout=secondary)
        finally:
            os.close(secondary)
        # The console itself holds the terminal until the prefix ends.
        wine.end_all()
        shown = TERMINAL_CONTROL.sub(b"", terminal_output(primary))
    finally:
        os.close(primary)
    # Bytes written to a console are read in its code page: "Pr├╝fe" for "Prüfe".
    assert shown == console.already_running(), shown.decode(errors="replace")
    assert_runtime_missing_end(run)


def test_a_pipe_gets_the_lines_exact_bytes(wine: Wine, program_folder):
    folder = program_folder()
    read_end, write_end = os.pipe()
    try:
        try:
            with net.TcpListener():
                run = wine.run(folder / "zelvarion.exe", stdout=write_end)
        finally:
            os.close(write_end)
        # No timing server was started, so nothing else holds the pipe once the prefix ends.
        wine.end_all()
        with os.fdopen(read_end, "rb") as reader:
            read_end = -1
            received = reader.read()
    finally:
        if read_end >= 0:
            os.close(read_end)
    assert received == console.already_running()
    assert_fatal_end(Run(run.returncode, received, run.stderr, run.runtime_missing_box))


def test_without_the_loader_the_report_names_it(wine: Wine, program_folder):
    folder = program_folder(loader=False)
    with net.TcpListener():
        run = wine.run(folder / "zelvarion.exe")
    assert run.stdout == console.already_running()
    loader = windows_path(folder / "WebView2Loader.dll").encode()
    assert run.stderr.startswith(b"Fehler beim Starten der Anwendung: WebView2Loader.dll cannot be "
                                 b"loaded from " + loader + b": "), run.stderr
    # A program folder without its loader is a broken install, not a missing runtime.
    assert run.runtime_missing_box == []
    assert run.stderr.endswith(b" (os error 126)\n"), run.stderr
    assert run.returncode != 0


def test_the_build_leaves_what_a_user_copies_side_by_side(windows_build):
    for name in ("zelvarion.exe", "WebView2Loader.dll", "server.js"):
        assert (windows_build.program.parent / name).is_file(), name
