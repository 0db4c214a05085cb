"""What the Windows program asks of the runtime about Local Network Access, with the stand-in
runtime playing the engine (no WebView2 runtime runs under Wine): the start page at the app
origin is allowed to reach the timing server on loopback when the runtime asks, every other
origin and kind keeps the runtime's default."""

from __future__ import annotations

import sys
from pathlib import Path

import pytest

from conftest import Wine, WindowsBuild
from webview2_stand_in import StandIn
from zelvarion_testing import net

APP_ROOT = "https://kovra.localhost/"

# COREWEBVIEW2_PERMISSION_KIND, as WebView2.idl numbers it. The SDK names no kind for local
# network or loopback access: such a request comes as the unknown kind.
UNKNOWN = 0
MICROPHONE = 1
CAMERA = 2
GEOLOCATION = 3
NOTIFICATIONS = 4
CLIPBOARD_READ = 6
FILE_READ_WRITE = 8
LOCAL_FONTS = 10
WINDOW_MANAGEMENT = 12

PERMISSION_CASES = [
    # The start page, asking to reach http://localhost:8787 on loopback.
    ("https://kovra.localhost", UNKNOWN, "allow"),
    ("https://kovra.localhost/", UNKNOWN, "allow"),
    ("https://kovra.localhost/index.html", UNKNOWN, "allow"),
    # Any other origin keeps the runtime's default, the timing server's page included.
    ("http://localhost:8787", UNKNOWN, "default"),
    ("https://example.org", UNKNOWN, "default"),
    ("http://kovra.localhost", UNKNOWN, "default"),
    ("https://kovra.localhost:8443", UNKNOWN, "default"),
    ("https://sub.kovra.localhost", UNKNOWN, "default"),
    ("https://kovra.localhost.example.org", UNKNOWN, "default"),
    ("https://kovra.localhost@example.org", UNKNOWN, "default"),
    ("null", UNKNOWN, "default"),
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


@pytest.fixture
def engine(wine: Wine, windows_build: WindowsBuild, program_folder):
    folder: Path = program_folder()
    StandIn(folder).install(windows_build)
    with net.TcpListener():
        process = wine.start(folder / "zelvarion.exe")
        engine = StandIn(folder, process)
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


def test_the_grant_is_for_the_request_alone(engine: StandIn):
    """Nothing of it is saved in the profile, so it never outlives the program that gave it."""
    answer = engine.command(f"permission https://kovra.localhost {UNKNOWN}")
    assert answer.lines == ["allow", "saved 0"]
    # Where nothing is granted the program leaves the runtime's ways alone.
    assert engine.command(f"permission https://example.org {UNKNOWN}").lines == [
        "default", "saved 1"]
