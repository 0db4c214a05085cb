"""A timing UI's exports in the Windows program under Wine, with Debian's headless Chromium
behind the stand-in runtime: a CSV served as an attachment and one made from a Blob, clicked in
the window, reach the runtime's DownloadStarting, are left to it (saved by the engine under its
own names, the second as "name (1)"), and the page's live feeds (Server-Sent Events and a
WebSocket) keep counting through them, though the attachment's navigation ends as failed. The
same failure with nobody on the timing server's port sends the window back to the start page."""

from __future__ import annotations

import pytest

from conftest import ChromiumDriver, Wine, WindowsBuild
from everyday_timing_server import (BLOB_CSV, BLOB_NAME, EXPORT_CSV, EXPORT_NAME,
                                    EverydayTimingServer)
from test_chromium_window import TIMEOUT, TIMING_PAGE, Program
from test_chromium_window import display  # noqa: F401 (a fixture of the window tests)
from webview2_stand_in import StandIn
from zelvarion_testing import gui


@pytest.fixture
def everyday_server():
    with EverydayTimingServer() as server:
        yield server


@pytest.fixture
def program(wine: Wine, windows_build: WindowsBuild, program_folder, display,
            chromium_driver: ChromiumDriver, everyday_server):
    folder = program_folder()
    started = Program(wine, windows_build, folder, chromium_driver)
    started.stand_in = StandIn(folder)
    yield started
    if started.process.poll() is None:
        started.process.end()


def feeds(program: Program) -> dict:
    return program.page_state("({...window.feeds, sseState: window.events.readyState,"
                              " wsState: window.socket.readyState})") or {}


def wait_for_feeds_beyond(program: Program, seen: dict, why: str) -> dict:
    """The feeds' counts once both went three messages beyond what was seen."""
    return gui.wait_until(
        lambda: (now := feeds(program)) and now.get("sse", 0) >= seen.get("sse", 0) + 3
        and now.get("ws", 0) >= seen.get("ws", 0) + 3 and now,
        TIMEOUT, why, 0.25)


def wait_for_downloads(program: Program, count: int) -> dict:
    return gui.wait_until(
        lambda: (files := program.driver.downloads()) and len(files) >= count
        and files, TIMEOUT, f"{count} files downloaded by Chromium", 0.25)


def test_exports_reach_the_runtimes_download_event_and_the_feeds_run_on(program: Program):
    window = program.window()
    program.wait_for_page(TIMING_PAGE)
    seen = wait_for_feeds_beyond(program, {}, "the page's feeds running")

    # The attachment, twice: the runtime's own names keep the first file.
    program.click(window, "#export")
    program.stand_in.wait_for_call(lambda calls: any(
        call.startswith("download completed ") for call in calls), timeout=TIMEOUT)
    program.click(window, "#export")
    program.click(window, "#blob-export")
    files = wait_for_downloads(program, 3)
    assert files == {EXPORT_NAME: EXPORT_CSV, "ergebnisse (1).csv": EXPORT_CSV,
                     BLOB_NAME: BLOB_CSV}, files

    calls = program.stand_in.calls()
    starting = [call for call in calls if call.startswith("download starting ")]
    assert starting[:2] == [f"download starting {TIMING_PAGE}export.csv {EXPORT_NAME}"] * 2
    assert starting[2].startswith(f"download starting blob:{TIMING_PAGE[:-1]}/")
    assert starting[2].endswith(f" {BLOB_NAME}")
    # Left to the runtime: saved where it saves, its download dialog shown, nothing cancelled.
    saved = [call for call in calls if call.startswith("download saved as ")]
    assert [call.rsplit("\\", 1)[-1] for call in saved] == [
        f"{EXPORT_NAME} dialog shown", "ergebnisse (1).csv dialog shown",
        f"{BLOB_NAME} dialog shown"], saved
    assert not [call for call in calls if "cancel" in call.lower()], calls
    # The runtime's download UI is the only one: the program shows no notice of its own.
    assert not [w.title for w in gui.managed_windows() if w.title.startswith("„")]

    # The attachment's navigation ended as the runtime ends it: failed, with no HTTP status and
    # CONNECTION_ABORTED, and no error page.
    assert calls.count("navigation failed 9 http 0") == 2, calls
    assert not [call for call in calls if call.startswith("error page ")], calls

    # The page stayed, and its feeds went on through every export.
    assert program.page_url() == TIMING_PAGE
    now = wait_for_feeds_beyond(program, seen, "the feeds counting on after the exports")
    assert now["sseErrors"] == 0 and now["sseState"] == 1, now
    assert not now["wsClosed"] and now["wsState"] == 1, now
    assert "nicht erreichbar" not in program.process.errors_so_far()


NOT_REACHED_EXPORT = (f"Server-Seite {TIMING_PAGE}export.csv nicht erreichbar "
                      "(the connection was aborted) - zurück zur Startseite")


def test_the_same_failure_with_nobody_on_the_port_goes_back_to_the_start_page(
        program: Program, everyday_server: EverydayTimingServer):
    window = program.window()
    program.wait_for_page(TIMING_PAGE)
    wait_for_feeds_beyond(program, {}, "the page's feeds running")
    everyday_server.stop()
    # The runtime's sequence for the export link, played to the program as Chromium would
    # report it had the server answered it.
    program.stand_in.command(
        f"download-navigation {TIMING_PAGE}export.csv {EXPORT_NAME} completed-first")
    gui.wait_for_start_page(window, TIMEOUT, name="export-without-server")
    gui.wait_until(lambda: NOT_REACHED_EXPORT in program.process.errors_so_far(), TIMEOUT,
                   "the failure said on standard error")
