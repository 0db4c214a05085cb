"""The WebView2 environment of the Windows program, with the stand-in runtime in the place of
the loader (no runtime runs under Wine): the data folder it asks for, and that it waits for the
runtime's later answer, through its messages, before it goes on to its window or reports the
failure."""

from __future__ import annotations

import contextlib
import re
import subprocess
from pathlib import Path

import pytest

from conftest import Run, Wine, WindowsBuild, windows_path
from test_wine_startup import RUNTIME_MISSING_BOX
from webview2_stand_in import StandIn
from zelvarion_testing import console, net


def run_with_stand_in(wine: Wine, windows_build: WindowsBuild, program_folder, mode: str) -> tuple[Run, list[str]]:
    folder: Path = program_folder(loader=False)
    stand_in = StandIn(folder)
    stand_in.install(windows_build, mode)
    with net.TcpListener():
        run = wine.run(folder / "zelvarion.exe")
    assert run.stdout == console.already_running()
    return run, stand_in.calls()


def test_the_environment_gets_the_data_folder_and_the_runtime_answer_is_awaited(
        wine: Wine, windows_build: WindowsBuild, program_folder):
    folder: Path = program_folder(loader=False)
    StandIn(folder).install(windows_build)
    with net.TcpListener():
        process = wine.start(folder / "zelvarion.exe")
        try:
            calls = StandIn(folder, process).wait_for_call(
                lambda calls: "controller made" in calls, timeout=60)
        finally:
            process.end()
    asked, answered = calls[:2]
    # The installed runtime, no browser folder of the program's own, options of its own
    # (test_webview2_permissions.py reads them).
    assert asked.startswith("environment browser folder=(none) user data folder=")
    assert asked.endswith("\\AppData\\Local\\zelvarion.app options=given"), asked
    # Only once the runtime answered does the program go on to its window (after listening to
    # the environment's browser).
    assert answered == "answered with an environment"
    assert any(call.startswith("controller for window ") for call in calls[2:]), calls


SHELL_FOLDERS = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders"


@contextlib.contextmanager
def local_app_data(wine: Wine, folder: str):
    """The user's local application data folder moved to folder for the time of the block."""
    def reg(*arguments: str) -> str:
        return subprocess.run(["wine", "reg", *arguments], env=wine.environment, check=True,
                              capture_output=True, timeout=60).stdout.decode(errors="replace")

    (kind, value), = re.findall(r"Local AppData\s+(REG_\w+)\s+(.*?)\r?$",
                                reg("query", SHELL_FOLDERS, "/v", "Local AppData"), re.MULTILINE)
    reg("add", SHELL_FOLDERS, "/v", "Local AppData", "/t", "REG_SZ", "/d", folder, "/f")
    try:
        yield
    finally:
        reg("add", SHELL_FOLDERS, "/v", "Local AppData", "/t", kind, "/d", value, "/f")


def test_without_a_local_application_data_folder_the_runtime_keeps_its_default(
        wine: Wine, windows_build: WindowsBuild, program_folder, tmp_path: Path):
    # Under a file, the folder can be neither found nor made.
    blocker = tmp_path / "a file"
    blocker.write_text("")
    folder: Path = program_folder(loader=False)
    StandIn(folder).install(windows_build)
    with local_app_data(wine, windows_path(blocker / "Local")), net.TcpListener():
        process = wine.start(folder / "zelvarion.exe")
        try:
            calls = StandIn(folder, process).wait_for_call(
                lambda calls: "controller made" in calls, timeout=60)
        finally:
            run = process.end()
    # No folder of the program's own: the runtime's default, and the window all the same.
    assert calls[0] == "environment browser folder=(none) user data folder=(none) options=given"
    assert calls[1] == "answered with an environment"
    # A fallback of the system's rules, taken silently.
    assert b"application data" not in run.stderr, run.stderr


@pytest.mark.parametrize("code, words", [("0x80004005", None), ("0x80070002", b"is not installed")])
def test_a_failure_the_runtime_answers_later_is_reported_with_its_code(
        wine: Wine, windows_build: WindowsBuild, program_folder, code: str, words: bytes | None):
    run, calls = run_with_stand_in(wine, windows_build, program_folder, f"fail {code}")
    assert "answered with a failure" in calls and "answered with an environment" not in calls
    report = run.stderr
    assert report.startswith(b"Fehler beim Starten der Anwendung: the WebView2 "), report
    assert report.endswith(b" (" + code.upper().replace("0X", "0x").encode() + b")\n"), report
    if words:
        assert words in report
        assert run.runtime_missing_box == RUNTIME_MISSING_BOX
    else:
        assert b"the WebView2 environment cannot be created: " in report
        # Another failure of the runtime is no missing runtime: no box says so.
        assert run.runtime_missing_box == []
    assert run.returncode != 0


@pytest.mark.parametrize("code, tries", [
    ("0x80004005", 2),  # E_FAIL: once more, from a new environment
    ("0x8007139F", 1),  # ERROR_INVALID_STATE: the reference says not to retry
])
def test_the_first_windows_failed_web_view_is_fatal_only_after_the_retry(
        wine: Wine, windows_build: WindowsBuild, program_folder, code: str, tries: int):
    run, calls = run_with_stand_in(wine, windows_build, program_folder, f"no-controller {code}")
    assert calls.count("controller failed") == tries, calls
    environments = [c for c in calls if c.startswith("environment ")]
    assert len(environments) == tries, calls
    assert run.stderr.startswith(b"Fehler beim Starten der Anwendung: the web view cannot be made: ")
    assert run.stderr.endswith(b" (" + code.encode() + b")"
                               + (b" (tried again with a new environment)" if tries == 2 else b"")
                               + b"\n"), run.stderr
    assert run.returncode != 0


def test_a_failed_environment_is_asked_for_once_more(wine: Wine, windows_build: WindowsBuild,
                                                     program_folder):
    run, calls = run_with_stand_in(wine, windows_build, program_folder, "fail 0x80004005")
    assert calls.count("answered with a failure") == 2, calls
    assert run.returncode != 0
