"""The tests of the operating-system layer (tests/os), built for Windows, run under Wine."""

from __future__ import annotations

import os
from pathlib import Path

from conftest import Wine


def test_win32_layer_passes_the_os_layer_tests(wine: Wine):
    tests = Path(os.environ["ZELVARION_WINDOWS_BUILD"]) / "tests" / "os" / "os_layer_tests.exe"
    run = wine.run(tests)
    report = run.stdout.decode(errors="replace")
    assert run.returncode == 0, report
    assert "[  PASSED  ]" in report and "FAILED" not in report, report
