"""What the Windows program asks of the runtime about Local Network Access, with the stand-in
runtime playing the engine (no WebView2 runtime runs under Wine): the start page at the app
origin is allowed to reach the timing server on loopback, by a grant stored in the profile
before the first page and when the runtime asks; every other origin and kind keeps the runtime's
default; the environment gets options of the program's own
whose browser arguments are the main window record's, with nothing that turns a check of the
browser off. The options object itself, with arguments in it, is tested in
win32_webview2_tests.exe."""

from __future__ import annotations

import re
import sys
from pathlib import Path

import pytest

from conftest import ChromiumDriver, Wine, WindowsBuild
from test_chromium_window import TIMEOUT, Program
from test_chromium_window import display  # noqa: F401 (a fixture of the window tests)
from test_webview2_window import in_order
from webview2_stand_in import StandIn
from zelvarion_testing import gui, net

APP_ROOT = "https://kovra.localhost/"

# COREWEBVIEW2_PERMISSION_KIND, as WebView2.idl numbers it; the two Local Network Access kinds as
# SDK 1.0.4402.50 names them (src/platform/webview2/webview2_permission_kinds.h).
UNKNOWN = 0
MICROPHONE = 1
CAMERA = 2
GEOLOCATION = 3
NOTIFICATIONS = 4
CLIPBOARD_READ = 6
FILE_READ_WRITE = 8
LOCAL_FONTS = 10
WINDOW_MANAGEMENT = 12
LOCAL_NETWORK = 14
LOOPBACK_NETWORK = 15

PERMISSION_CASES = [
    # The start page, asking to reach http://localhost:8787 on loopback.
    ("https://kovra.localhost", LOOPBACK_NETWORK, "allow"),
    ("https://kovra.localhost/", LOOPBACK_NETWORK, "allow"),
    ("https://kovra.localhost/index.html", LOOPBACK_NETWORK, "allow"),
    # Any other origin keeps the runtime's default, the timing server's page included.
    ("http://localhost:8787", LOOPBACK_NETWORK, "default"),
    ("https://example.org", LOOPBACK_NETWORK, "default"),
    ("http://kovra.localhost", LOOPBACK_NETWORK, "default"),
    ("https://kovra.localhost:8443", LOOPBACK_NETWORK, "default"),
    ("https://sub.kovra.localhost", LOOPBACK_NETWORK, "default"),
    ("https://kovra.localhost.example.org", LOOPBACK_NETWORK, "default"),
    ("https://kovra.localhost@example.org", LOOPBACK_NETWORK, "default"),
    ("null", LOOPBACK_NETWORK, "default"),
    # The local network is none of the start page's business, nor is a kind the SDK does not
    # name.
    ("https://kovra.localhost", LOCAL_NETWORK, "default"),
    ("https://example.org", LOCAL_NETWORK, "default"),
    ("https://kovra.localhost", UNKNOWN, "default"),
    # The app origin's other kinds keep it too.
    ("https://kovra.localhost", MICROPHONE, "default"),
    ("https://kovra.localhost", CAMERA, "default"),
    ("https://kovra.localhost", GEOLOCATION, "default"),
    ("https://kovra.localhost", NOTIFICATIONS, "default"),
    ("https://kovra.localhost", CLIPBOARD_READ, "default"),
    ("https://kovra.localhost", FILE_READ_WRITE, "default"),
    ("https://kovra.localhost", LOCAL_FONTS, "default"),
    ("https://kovra.localhost", WINDOW_MANAGEMENT, "default"),
    ("http://localhost:8787", GEOLOCATION, "default"),
]


ROOT = Path(__file__).resolve().parents[2]


def sdk_target_version(windows_build: WindowsBuild) -> str:
    """The runtime version the SDK the build is pinned to corresponds to, from its own header
    (a build folder keeps the SDKs of earlier pins beside it)."""
    pin = re.search(r"set\(WEBVIEW2_VERSION ([0-9.]+)\)",
                    (ROOT / "cmake" / "webview2_sdk.cmake").read_text())
    assert pin, "no WEBVIEW2_VERSION in cmake/webview2_sdk.cmake"
    headers = list((windows_build.folder / "webview2-sdk" / "packages").glob(
        f"microsoft.web.webview2/{pin.group(1)}/build/native/include/WebView2EnvironmentOptions.h"))
    assert len(headers) == 1, headers
    found = re.search(r'#define CORE_WEBVIEW_TARGET_PRODUCT_VERSION L"([^"]+)"',
                      headers[0].read_text())
    assert found, headers[0]
    return found.group(1)


@pytest.fixture
def engine(wine: Wine, windows_build: WindowsBuild, program_folder):
    folder: Path = program_folder()
    StandIn(folder).install(windows_build)
    with net.TcpListener() as listener:
        process = wine.start(folder / "zelvarion.exe")
        engine = StandIn(folder, process)
        engine.server = listener  # the timing server's port, answering until a test stops it
        try:
            engine.wait_for_call(f"navigate {APP_ROOT}", timeout=60)
            yield engine
        finally:
            run = process.end()
            # What the program said on standard error usually explains a failure.
            sys.stderr.write(run.stderr.decode(errors="replace"))


def test_only_the_app_origin_may_reach_the_local_network(engine: StandIn):
    calls = engine.calls()
    # Listened to before the first page, which is the one that asks.
    assert "handler added PermissionRequested" in calls[:calls.index(f"navigate {APP_ROOT}")]
    wrong = []
    for origin, kind, expected in PERMISSION_CASES:
        answer = engine.command(f"permission {origin} {kind}")
        # Answered in the handler itself: no deferral is left open.
        if answer.lines[0] != expected:
            wrong.append((origin, kind, answer.text))
    assert not wrong, wrong


def test_the_app_origins_loopback_grant_is_stored_before_the_first_page(engine: StandIn):
    calls = engine.calls()
    first_page = calls.index(f"navigate {APP_ROOT}")
    # The one grant, for the app origin and loopback alone, in place before the first page, so
    # that the start page and its workers (which raise no request) never wait on a question.
    grants = [c for c in calls if c.startswith(('profile "" permission 14 ',
                                                 'profile "" permission 15 '))]
    assert grants == [f'profile "" permission {LOOPBACK_NETWORK} https://kovra.localhost allow'], calls
    assert in_order(calls[:first_page], grants[0], "permission state set"), calls


def test_an_answered_request_is_not_saved_beside_the_stored_grant(engine: StandIn):
    answer = engine.command(f"permission https://kovra.localhost {LOOPBACK_NETWORK}")
    assert answer.lines == ["allow", "saved 0"]
    # Where nothing is granted the program leaves the runtime's ways alone.
    assert engine.command(f"permission https://example.org {UNKNOWN}").lines == [
        "default", "saved 1"]


def options_of(calls: list[str]) -> list[str]:
    return [call for call in calls if call.startswith("options ")]


def test_the_environment_gets_options_with_the_records_browser_arguments(
        engine: StandIn, windows_build: WindowsBuild):
    expected = [
        # The main window's record has no additionalBrowserArgs, and the program adds no
        # argument of its own: the Local Network Access check stays on for every page.
        "options AdditionalBrowserArguments=(none)",
        "options Language=(none)",
        f"options TargetCompatibleBrowserVersion={sdk_target_version(windows_build)}",
        "options AllowSingleSignOnUsingOSPrimaryAccount=0",
    ]
    calls = engine.wait_for_call(lambda calls: len(options_of(calls)) >= len(expected))
    assert [call for call in calls if call.startswith("environment ")][0].endswith(
        " options=given")
    # Read by the runtime after the program had let go of its own reference.
    assert options_of(calls) == expected

    # A new browser for a lost one is started with the same options: a browser shared with
    # different ones would refuse the environment.
    engine.command(f"commit {APP_ROOT}index.html")
    engine.send("process-failed 0")  # BROWSER_PROCESS_EXITED
    calls = engine.wait_for_call(lambda calls: len(options_of(calls)) >= 2 * len(expected),
                                 timeout=20)
    assert options_of(calls) == expected * 2
    assert len([call for call in calls if call.endswith(" options=given")]) == 2


def test_the_options_object_passes_its_tests(wine: Wine, windows_build: WindowsBuild):
    run = wine.run(windows_build.webview2_tests)
    report = run.stdout.decode(errors="replace")
    assert run.returncode == 0, report
    assert "[  PASSED  ]" in report and "FAILED" not in report, report


GRANT_NOT_STORED = ("The WebView2 runtime did not store the start page's permission to reach "
                    "this computer (")


@pytest.mark.parametrize("older", ["refuse", "no-completion"])
def test_a_runtime_that_does_not_know_the_loopback_kind_still_shows_the_start_page(
        older: str, wine: Wine, windows_build: WindowsBuild, program_folder, display,
        chromium_driver: ChromiumDriver):
    # A runtime before 159 refuses the kind or never completes its state; Chromium behind it
    # still keeps its own Local Network Access rule, so the start page's check asks instead.
    folder: Path = program_folder()
    (folder / "webview2-older-runtime.txt").write_text(older)
    program = Program(wine, windows_build, folder, chromium_driver)
    stand_in = StandIn(folder, program.process)
    try:
        window = program.window()
        program.close_start_notice()
        gui.wait_for_start_page(window, TIMEOUT, name=f"older-runtime-{older}")
        calls = stand_in.calls()
        unknown = ("permission kind unknown to this runtime: refused" if older == "refuse"
                   else "permission kind unknown to this runtime: never completed")
        assert in_order(calls, f'profile "" permission {LOOPBACK_NETWORK} https://kovra.localhost'
                        " allow", unknown, f"navigate {APP_ROOT}"), calls
        # Its check of the timing server is let through all the same, by the answer to the
        # request Chromium raises for it.
        stand_in.wait_for_call(
            f"permission decided allow for {APP_ROOT[:-1]} kind {LOOPBACK_NETWORK} saved 0",
            timeout=TIMEOUT)
    finally:
        run = program.process.end()
    said = [line for line in run.stderr.decode(errors="replace").splitlines()
            if line.startswith(GRANT_NOT_STORED)]
    why = "the runtime refused it: " if older == "refuse" else "no answer within "
    assert len(said) == 1 and why in said[0], said
