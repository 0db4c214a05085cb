"""Downloads of the timing user interface: every export is kept in the user's download folder
under a free name, the window's notice says where it went or why it failed, nothing half-written
stays behind, and the page's live feeds go on through an export."""

import contextlib
import os
import subprocess
import textwrap
import time
from pathlib import Path

import pytest

from everyday_server import (DAILY_LIST, LARGE_EXPORT_BYTES, PAGE_COLOUR, RESULTS_COLOUR, EverydayServer, Page,
                             export_body)
from zelvarion_testing import gui


def download_folder_in_settings(workspace, folder: Path) -> None:
    """Names folder as the user's XDG download folder, as xdg-user-dirs writes it."""
    config = workspace.root / "user" / "config"
    config.mkdir(parents=True, exist_ok=True)
    (config / "user-dirs.dirs").write_text(f'XDG_DOWNLOAD_DIR="{folder}"\n')


def notices(pid: int) -> list[gui.Window]:
    return [w for w in gui.windows_of(pid) if w.title.startswith("„")]


def wait_for_notice(pid: int, title: str) -> gui.Window:
    try:
        return gui.wait_until(lambda: next((w for w in notices(pid) if w.title == title), None),
                              gui.WINDOW_TIMEOUT, f"the notice {title!r}")
    except AssertionError as error:
        raise AssertionError(f"{error}; notices shown: {[w.title for w in notices(pid)]}") from None


@contextlib.contextmanager
def timing_page(workspace):
    """The program showing the everyday page of its timing server, with both feeds counting."""
    with EverydayServer() as server:
        run = workspace.start(workspace.program_folder())
        window = gui.wait_for_main_window(run.pid)
        page = Page(server)
        page.loaded(1)
        yield run, window, page, wait_for_feeds(server)


def export(page: Page, route: str, **link) -> None:
    """The page clicks a link to one of its server's exports."""
    page.plan(act="export", to=route, **link)


def wait_for_feeds(server: EverydayServer, since: dict[str, int] | None = None) -> dict[str, int]:
    """Waits until both feeds have brought ten results more than since (or any at all)."""
    base = since or {"sse": 0, "ws": 0}
    return server.wait_for("feeds", lambda r: r["sse"] >= base["sse"] + 10 and r["ws"] >= base["ws"] + 10,
                           gui.WINDOW_TIMEOUT, "both live feeds counting")


def test_two_exports_leave_two_files_and_the_feeds_keep_counting(workspace):
    """An attachment twice, a Blob and a link with a download attribute."""
    folder = workspace.root / "Exporte"  # not there yet: made by the first download
    download_folder_in_settings(workspace, folder)
    with timing_page(workspace) as (run, window, page, before):
        server = page.server
        export(page, "/export.csv")
        first_notice = wait_for_notice(run.pid, "„Ergebnisse.csv“ gespeichert")
        assert gui.transient_for(first_notice) == window.id
        export(page, "/export.csv")
        wait_for_notice(run.pid, "„Ergebnisse (1).csv“ gespeichert")
        page.plan(act="blob")
        wait_for_notice(run.pid, "„Liste.csv“ gespeichert")
        export(page, "/daily.csv", download="Tagesliste.csv")
        wait_for_notice(run.pid, "„Tagesliste.csv“ gespeichert")

        # Both feeds went on: more results, no error, the event source still open.
        after = wait_for_feeds(server, since=before)
        assert after["sseErrors"] == 0 and after["sseState"] == 1 and after["wsState"] == 1, after
        assert len(server.seen("/events")) == 1, "the event source had to connect again"
        assert len(server.seen("/")) == 1, "the page was loaded again"

    assert sorted(os.listdir(folder)) == ["Ergebnisse (1).csv", "Ergebnisse.csv", "Liste.csv", "Tagesliste.csv"]
    assert (folder / "Tagesliste.csv").read_bytes() == DAILY_LIST
    assert (folder / "Ergebnisse.csv").read_bytes() == export_body(1)
    assert (folder / "Ergebnisse (1).csv").read_bytes() == export_body(2)
    assert (folder / "Liste.csv").read_text() == "Platz;Name;Zeit\n1;Anna Läufer;00:41:12\n"


def install_file_manager(workspace) -> Path:
    """A stand-in file manager as the desktop's handler for folders; yields its record."""
    root = workspace.root
    record = root / "file-manager.txt"
    tool = root / "file-manager"
    tool.write_text(f"#!/bin/sh\nprintf '%s\\n' \"$@\" >> {record}\n")
    tool.chmod(0o755)
    applications = root / "user" / "data" / "applications"
    applications.mkdir(parents=True, exist_ok=True)
    (applications / "zelvarion-test-folders.desktop").write_text(textwrap.dedent(f"""\
        [Desktop Entry]
        Type=Application
        Name=Folder recorder
        Exec={tool} %u
        MimeType=inode/directory;
        """))
    config = root / "user" / "config"
    config.mkdir(parents=True, exist_ok=True)
    (config / "mimeapps.list").write_text("[Default Applications]\ninode/directory=zelvarion-test-folders.desktop\n")
    return record


def test_the_notices_button_shows_the_folder_in_the_file_manager(workspace):
    folder = workspace.root / "Ergebnis Ordner"
    download_folder_in_settings(workspace, folder)
    record = install_file_manager(workspace)
    with timing_page(workspace) as (run, window, page, _):
        export(page, "/export.csv")
        notice = wait_for_notice(run.pid, "„Ergebnisse.csv“ gespeichert")
        # The window manager may make the notice active a moment before its focus is there.
        for _ in range(10):
            gui.press(notice, "Return")
            if record.exists():
                break
            time.sleep(1.0)
        gui.wait_until(record.exists, gui.WINDOW_TIMEOUT, "the file manager started")
    # GIO hands a local folder to the handler as its path; a second press may have shown it again.
    assert set(record.read_text().splitlines()) == {str(folder)}


def test_without_download_folder_in_the_settings_exports_go_to_downloads_in_home(workspace):
    home_downloads = workspace.root / "user" / "home" / "Downloads"
    existing = home_downloads / "Ergebnisse.csv"
    home_downloads.mkdir(parents=True)
    existing.write_text("vom Vortag\n")
    with timing_page(workspace) as (run, window, page, _):
        export(page, "/export.csv")
        wait_for_notice(run.pid, "„Ergebnisse (1).csv“ gespeichert")
    assert existing.read_text() == "vom Vortag\n"
    assert (home_downloads / "Ergebnisse (1).csv").read_bytes() == export_body(1)


def test_a_link_to_a_page_still_shows_the_page(workspace):
    download_folder_in_settings(workspace, workspace.root / "Exporte")
    with timing_page(workspace) as (run, window, page, _):
        # A real click, on the link itself.
        page.click_armed(window, page.plan(act="link", to="/results.html", by="user"))
        gui.wait_for_colour(window, RESULTS_COLOUR, name="results-page")
        assert not notices(run.pid)
    assert not (workspace.root / "Exporte").exists() or not os.listdir(workspace.root / "Exporte")


def test_a_link_nobody_answers_fails_as_a_page_not_as_a_download(workspace):
    download_folder_in_settings(workspace, workspace.root / "Exporte")
    with timing_page(workspace) as (run, window, page, _):
        box = gui.client_box(window)
        assert gui.background_is(gui.screenshot(), box, PAGE_COLOUR)
        page.plan(act="link", to="http://127.0.0.1:8788/ergebnisse.html")
        # The engine's error page took the place of the timing page.
        gui.wait_until(lambda: not gui.background_is(gui.screenshot(), box, PAGE_COLOUR),
                       gui.WINDOW_TIMEOUT, "the timing page replaced")
        assert not notices(run.pid)


@pytest.mark.parametrize("route, title", [
    ("/export-failing.csv", "„Fehler.csv“ nicht gespeichert – Serverfehler"),
    ("/export-broken.csv", "„Abbruch.csv“ nicht gespeichert – Verbindung abgebrochen"),
])
def test_a_failed_download_says_why_and_leaves_nothing(workspace, route, title):
    folder = workspace.root / "Exporte"
    download_folder_in_settings(workspace, folder)
    with timing_page(workspace) as (run, window, page, before):
        export(page, route)
        wait_for_notice(run.pid, title)
        wait_for_feeds(page.server, since=before)
    assert not folder.exists() or os.listdir(folder) == []


@pytest.fixture
def small_file_system(workspace):
    """Mounts a file system of its own on a folder of the workspace; yields a mounter."""
    mounted: list[Path] = []

    def mount(folder: Path, options: str) -> Path:
        folder.mkdir(parents=True)
        done = subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", str(folder)],
                              capture_output=True, text=True)
        if done.returncode != 0:
            pytest.skip(f"a tmpfs cannot be mounted here: {done.stderr.strip()}")
        mounted.append(folder)
        return folder

    yield mount
    for folder in reversed(mounted):
        subprocess.run(["umount", "-l", str(folder)], check=False)


@pytest.mark.parametrize("options, title", [
    (f"size={LARGE_EXPORT_BYTES // 4}", "„Gross.csv“ nicht gespeichert – Datenträger voll"),
    ("size=1m,ro", "„Gross.csv“ nicht gespeichert – Ordner nicht beschreibbar"),
])
def test_a_full_or_read_only_folder_gives_the_notices_error_and_no_partial_file(workspace, small_file_system,
                                                                                options, title):
    folder = small_file_system(workspace.root / "Exporte", options)
    download_folder_in_settings(workspace, folder)
    with timing_page(workspace) as (run, window, page, _):
        export(page, "/export-large.csv")
        wait_for_notice(run.pid, title)
    assert os.listdir(folder) == []
