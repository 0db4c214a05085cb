"""The tests of the operating-system layer (tests/os), of the Windows event loop and of the
apartment links are opened in, built for Windows, run under Wine."""

from __future__ import annotations

from conftest import Wine, WindowsBuild


def test_win32_layer_passes_the_os_layer_tests(wine: Wine, windows_build: WindowsBuild):
    run = wine.run(windows_build.os_layer_tests)
    report = run.stdout.decode(errors="replace")
    assert run.returncode == 0, report
    assert "[  PASSED  ]" in report and "FAILED" not in report, report


def test_the_windows_event_loop_passes_its_tests(wine: Wine, windows_build: WindowsBuild):
    run = wine.run(windows_build.loop_tests)
    report = run.stdout.decode(errors="replace")
    assert run.returncode == 0, report
    assert "[  PASSED  ]" in report and "FAILED" not in report, report


def test_links_are_opened_in_a_single_threaded_apartment(wine: Wine, windows_build: WindowsBuild):
    run = wine.run(windows_build.shell_tests)
    report = run.stdout.decode(errors="replace")
    assert run.returncode == 0, report
    assert "[  PASSED  ]" in report and "FAILED" not in report, report


def test_the_core_s_text_rules_run_without_icu(wine: Wine, windows_build: WindowsBuild):
    # Wine has no icu.dll, as Windows 10 before version 1903 has none.
    run = wine.run(windows_build.text_without_icu_tests)
    report = run.stdout.decode(errors="replace")
    assert run.returncode == 0, report + run.stderr.decode(errors="replace")
    assert "[  PASSED  ]" in report and "FAILED" not in report, report
