"""The WebView2 environment of the Windows program, with the stand-in runtime in the place of
the loader (no runtime runs under Wine): the data folder it asks for, and that it waits for the
runtime's later answer, through its messages, before it goes on or reports the failure."""

from __future__ import annotations

import shutil
from pathlib import Path

import pytest

from conftest import Run, Wine, WindowsBuild
from zelvarion_testing import console, net


def run_with_stand_in(wine: Wine, windows_build: WindowsBuild, program_folder, mode: str) -> tuple[Run, list[str]]:
    folder: Path = program_folder(loader=False)
    shutil.copy(windows_build.stand_in_webview2, folder / "WebView2Loader.dll")
    (folder / "webview2-mode.txt").write_text(mode)
    with net.TcpListener():
        run = wine.run(folder / "zelvarion.exe")
    assert run.stdout == console.already_running()
    calls = (folder / "webview2-calls.txt").read_text().splitlines()
    return run, calls


def test_the_environment_gets_the_data_folder_and_the_runtime_answer_is_awaited(
        wine: Wine, windows_build: WindowsBuild, program_folder):
    run, calls = run_with_stand_in(wine, windows_build, program_folder, "succeed")
    asked, answered = calls
    # The installed runtime, no browser folder of the program's own, no options.
    assert asked.startswith("environment browser folder=(none) user data folder=")
    assert asked.endswith("\\AppData\\Local\\zelvarion.app options=none"), asked
    assert answered == "answered with an environment"
    # The window is the next step; until then the shell ends on its fatal path.
    assert run.stderr == (b"Fehler beim Starten der Anwendung: the WebView2 runtime was found, "
                          b"but this build has no window for it yet\n")
    assert run.returncode != 0


@pytest.mark.parametrize("code, words", [("0x80004005", None), ("0x80070002", b"is not installed")])
def test_a_failure_the_runtime_answers_later_is_reported_with_its_code(
        wine: Wine, windows_build: WindowsBuild, program_folder, code: str, words: bytes | None):
    run, calls = run_with_stand_in(wine, windows_build, program_folder, f"fail {code}")
    assert calls[-1] == "answered with a failure"
    report = run.stderr
    assert report.startswith(b"Fehler beim Starten der Anwendung: the WebView2 "), report
    assert report.endswith(b" (" + code.upper().replace("0X", "0x").encode() + b")\n"), report
    if words:
        assert words in report
    else:
        assert b"the WebView2 environment cannot be created: " in report
    assert run.returncode != 0
