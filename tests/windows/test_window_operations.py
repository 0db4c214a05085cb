"""The window operations of the Windows build on a real window under Wine, on the test's display:
once at the usual 96 DPI and once at 144, where logical and physical pixels part.

The test program's windows are left unmanaged by the window manager: Wine then keeps their states
itself, and a late answer of the window manager (an iconify that lands after the restore that
followed it, a placement on mapping) cannot undo an operation after Win32 reported it done."""

from __future__ import annotations

import os
import subprocess
import tempfile

import pytest

from conftest import RUN_TIMEOUT, Wine, WindowsBuild

DESKTOP_KEY = r"HKCU\Control Panel\Desktop"
PROGRAM_KEY = r"HKCU\Software\Wine\AppDefaults\win32_window_tests.exe"


@pytest.fixture
def display() -> None:
    if "DISPLAY" not in os.environ:
        pytest.fail("the window tests need a display: run under tests/run-with-display",
                    pytrace=False)


def wine_reg(wine: Wine, *arguments: str, check: bool = True) -> None:
    subprocess.run(["wine", "reg", *arguments], env=wine.environment, check=check,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=RUN_TIMEOUT)


@pytest.fixture
def settings(wine: Wine):
    """Sets the prefix's system DPI and the test program's unmanaged windows for the programs
    started after it, and takes both back afterwards."""
    def set_dpi(dpi: int) -> None:
        wine_reg(wine, "add", DESKTOP_KEY, "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi),
                 "/f")
        wine_reg(wine, "add", PROGRAM_KEY + r"\X11 Driver", "/v", "Managed", "/d", "N", "/f")
    yield set_dpi
    # Without the value Wine's own 96 DPI holds again.
    wine_reg(wine, "delete", DESKTOP_KEY, "/v", "LogPixels", "/f", check=False)
    wine_reg(wine, "delete", PROGRAM_KEY, "/f", check=False)


@pytest.mark.parametrize("dpi", [96, 144])
def test_the_window_operations_pass_their_tests(wine: Wine, windows_build: WindowsBuild,
                                                display, settings, dpi: int):
    settings(dpi)
    environment = dict(wine.environment, ZELVARION_EXPECTED_SCALE=str(dpi / 96))
    program = windows_build.window_tests
    # Files, not pipes, as in Wine.run.
    with tempfile.TemporaryFile() as output:
        finished = subprocess.run(["wine", str(program)], cwd=program.parent, env=environment,
                                  stdin=subprocess.DEVNULL, stdout=output,
                                  stderr=subprocess.STDOUT, timeout=RUN_TIMEOUT)
        output.seek(0)
        report = output.read().decode(errors="replace")
    assert finished.returncode == 0, report
    assert "[  PASSED  ]" in report and "FAILED" not in report, report
