"""The runtime's own window for a timing UI's everyday work, as the Windows program leaves it,
with the stand-in runtime playing the engine: browser keys (reload, zoom, print), the zoom
control and the print preview stay on and the developer tools off; a download is left to the
runtime (its folder, its names, its download dialog), cancelled by nothing; the program's own
pages and the timing server's play sound without a gesture through the autoplay permission of
the runtime, and no other origin gets it, nor does a browser argument cover every page."""

from __future__ import annotations

import pytest

from test_webview2_permissions import engine  # noqa: F401  (the program started on the stand-in)
from test_webview2_window import in_order
from webview2_stand_in import StandIn
from zelvarion_testing import gui

APP_ROOT = "https://kovra.localhost/"
TIMING_PAGE = "http://localhost:8787/"

# COREWEBVIEW2_PERMISSION_KIND_AUTOPLAY, as WebView2.idl numbers it.
AUTOPLAY = 9
GEOLOCATION = 3


def settings_of(engine: StandIn) -> dict[str, str]:
    return dict(line.split("=", 1) for line in engine.command("settings").lines)


def test_browser_keys_zoom_and_print_stay_on_and_developer_tools_off(engine: StandIn):
    # Read once the first page is on its way: what the page meets.
    settings = settings_of(engine)
    assert {name: settings[name] for name in (
        "AreBrowserAcceleratorKeysEnabled",  # F5, Ctrl+R, Ctrl+plus/minus, Ctrl+P
        "IsZoomControlEnabled",  # Ctrl+wheel and the keys' zoom
        "AreDefaultContextMenusEnabled",  # the menu's print entry
        "AreDefaultScriptDialogsEnabled",
        "AreDevToolsEnabled",
    )} == {
        "AreBrowserAcceleratorKeysEnabled": "1",
        "IsZoomControlEnabled": "1",
        "AreDefaultContextMenusEnabled": "1",
        "AreDefaultScriptDialogsEnabled": "1",
        "AreDevToolsEnabled": "0",
    }
    # The timing server's page gets the same web view: nothing is switched per page.
    engine.command(f"commit {TIMING_PAGE}")
    assert settings_of(engine) == settings


@pytest.mark.parametrize("page", [APP_ROOT + "index.html", TIMING_PAGE, "https://example.org/"])
def test_a_download_is_left_to_the_runtime(engine: StandIn, page: str):
    engine.command(f"commit {page}")
    answer = engine.command(f"download {TIMING_PAGE}export.csv ergebnisse.csv text/csv")
    # Saved where the runtime puts it, under its name, with its download dialog.
    assert len(answer.lines) == 2, answer.text
    assert answer.lines[0].startswith("saved as ")
    assert answer.lines[0].endswith("\\Downloads\\ergebnisse.csv"), answer.text
    assert answer.lines[1] == "dialog shown"
    calls = engine.calls()
    assert not [call for call in calls if call.startswith(("download Cancel=1",
                                                            "download cancelled",
                                                            "download ResultFilePath=",
                                                            "download Handled="))], calls


NOT_REACHED_EXPORT = ("Server-Seite http://localhost:8787/export.csv nicht erreichbar "
                      "(the connection was aborted) - zurück zur Startseite")


@pytest.mark.parametrize("order", ["completed-first", "download-first"])
@pytest.mark.parametrize("server", ["answers", "gone"])
def test_a_link_whose_answer_is_a_download_leaves_the_timing_page_while_the_server_answers(
        engine: StandIn, order: str, server: str):
    # The runtime ends such a navigation as one that reached nothing (CONNECTION_ABORTED, no
    # HTTP status), before or after its DownloadStarting: only the server's silence on its port
    # sends the window back to the start page.
    engine.command(f"commit {TIMING_PAGE}")
    if server == "gone":
        engine.server.stop()
    before = len(engine.calls())
    answer = engine.command(f"download-navigation {TIMING_PAGE}export.csv ergebnisse.csv {order}")
    assert answer.lines[0].endswith("\\Downloads\\ergebnisse.csv"), answer.text
    calls = engine.calls()[before:]
    failed = "navigation failed 9 http 0"
    assert in_order(calls, f"download starting {TIMING_PAGE}export.csv", failed) if \
        order == "download-first" else in_order(calls, failed, "download starting "), calls
    # No error page: the runtime keeps the page, as the program must.
    assert not [call for call in calls if call.startswith("error page ")], calls
    if server == "gone":
        engine.wait_for_call(f"navigate {APP_ROOT}", after=before, timeout=30)
        gui.wait_until(lambda: NOT_REACHED_EXPORT in engine.process.errors_so_far(), 30,
                       "the failure said on standard error")
        return
    # The probe that confirms the failure and the next two checks of the watch have reached
    # the port: had the program gone back, it would have asked for the start page by then.
    connections = len(engine.server.accepted)
    gui.wait_until(lambda: len(engine.server.accepted) >= connections + 3, 30,
                   "the program's probes of the timing server's port")
    calls = engine.calls()[before:]
    assert not [call for call in calls if call.startswith("navigate ")], calls
    assert "nicht erreichbar" not in engine.process.errors_so_far()


AUTOPLAY_CASES = [
    ("https://kovra.localhost/index.html", "allow"),
    ("https://kovra.localhost/", "allow"),
    ("http://localhost:8787/", "allow"),
    ("http://127.0.0.1:8787/lauf/3", "allow"),
    # Every other origin keeps the engine's rule.
    ("https://example.org/", "default"),
    ("http://localhost:8788/", "default"),
    ("https://localhost:8787/", "default"),
    ("http://kovra.localhost/", "default"),
    ("https://sub.kovra.localhost/", "default"),
]


def test_own_and_timing_pages_may_autoplay_through_the_profile(engine: StandIn):
    calls = engine.calls()
    set_before_first_page = calls[:calls.index(f"navigate {APP_ROOT}")]
    # The autoplay states (the loopback grant beside them is test_webview2_permissions.py's).
    assert sorted(call for call in set_before_first_page
                  if f" permission {AUTOPLAY} " in call) == sorted([
        f'profile "" permission {AUTOPLAY} https://kovra.localhost allow',
        f'profile "" permission {AUTOPLAY} http://localhost:8787 allow',
        f'profile "" permission {AUTOPLAY} http://127.0.0.1:8787 allow',
    ])
    wrong = [(page, state) for page, state in AUTOPLAY_CASES
             if engine.command(f"autoplay {page}").lines != [state]]
    assert not wrong, wrong


@pytest.mark.parametrize("origin,kind,state", [
    ("https://kovra.localhost", AUTOPLAY, "allow"),
    ("http://localhost:8787", AUTOPLAY, "allow"),
    ("http://127.0.0.1:8787", AUTOPLAY, "allow"),
    ("https://example.org", AUTOPLAY, "default"),
    ("http://localhost:8788", AUTOPLAY, "default"),
    ("null", AUTOPLAY, "default"),
    ("http://localhost:8787", GEOLOCATION, "default"),
])
def test_an_autoplay_request_is_answered_by_the_same_rule(engine: StandIn, origin, kind, state):
    assert engine.command(f"permission {origin} {kind}").lines[0] == state


def test_no_browser_argument_changes_autoplay_for_every_page(engine: StandIn):
    options = [call for call in engine.calls() if call.startswith("options ")]
    assert "options AdditionalBrowserArguments=(none)" in options, options
