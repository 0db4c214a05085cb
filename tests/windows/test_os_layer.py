"""The Win32 layer's own test programs, built for Windows and run under Wine: the tests of the
operating-system layer (tests/os), of the pieces a console is handed the console lines in, of the
Windows event loop, of the apartment links are opened in, and of the core's text rules without
icu.dll (Wine has none, as Windows 10 before version 1903 has none)."""

from __future__ import annotations

import pytest

from conftest import Wine, WindowsBuild


@pytest.mark.parametrize("program", ["os_layer_tests", "console_tests", "loop_tests",
                                     "shell_tests", "text_without_icu_tests"])
def test_the_win32_layer_passes_its_own_tests(wine: Wine, windows_build: WindowsBuild,
                                              program: str):
    run = wine.run(getattr(windows_build, program))
    report = run.stdout.decode(errors="replace")
    assert run.returncode == 0, report + run.stderr.decode(errors="replace")
    assert "[  PASSED  ]" in report and "FAILED" not in report, report
