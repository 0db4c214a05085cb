"""Files dragged in from another program: the window takes them as a file-drop event for the
page instead of letting the web view navigate away to the dropped file."""

import contextlib
import json
import os
import subprocess
import sys
import time
from pathlib import Path

import pytest

from zelvarion_testing import gui

DROP_PAGE_COLOUR = (0x2E, 0x8B, 0x57)
SOURCE_TITLE = "Zelvarion test drag source"


@pytest.fixture(scope="module")
def binary() -> Path:
    # The page that listens to the event is one of the test pages at the app origin.
    value = os.environ.get("ZELVARION_TEST_PAGES_BINARY")
    if not value:
        pytest.fail("ZELVARION_TEST_PAGES_BINARY must name the zelvarion-test-pages binary", pytrace=False)
    return Path(value)


def move(start: tuple[float, float], end: tuple[float, float]) -> None:
    (x0, y0), (x1, y1) = start, end
    steps = 20
    for step in range(1, steps + 1):
        x = x0 + (x1 - x0) * step / steps
        y = y0 + (y1 - y0) * step / steps
        subprocess.run(["xdotool", "mousemove", str(int(x)), str(int(y))], check=True)
        time.sleep(0.03)
    time.sleep(0.3)


def drag(from_box: gui.Box, to_box: gui.Box, back: bool = False) -> None:
    """Drags from one box to the other and drops there, or (back) returns and drops where it
    started."""
    start, end = from_box.centre, to_box.centre
    subprocess.run(["xdotool", "mousemove", str(int(start[0])), str(int(start[1])), "mousedown", "1"], check=True)
    move(start, end)
    if back:
        move(end, start)
    subprocess.run(["xdotool", "mouseup", "1"], check=True)


@contextlib.contextmanager
def drag_source(dropped: Path):
    # Without a bus address GLib would launch a session bus that outlives the test.
    source_env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS="disabled:", NO_AT_BRIDGE="1")
    source = subprocess.Popen([sys.executable, str(Path(__file__).with_name("drag_source.py")),
                               SOURCE_TITLE, str(dropped)], env=source_env)
    try:
        source_window = gui.wait_until(lambda: next(iter(gui.windows_of(source.pid, SOURCE_TITLE)), None),
                                       timeout=20, what="the drag source window")
        time.sleep(0.5)
        yield source_window
    finally:
        source.kill()
        source.wait()


def drop_page(workspace, server):
    run = workspace.start(workspace.program_folder())
    window = gui.wait_for_main_window(run.pid)
    server.wait_for("/ready")
    gui.wait_for_colour(window, DROP_PAGE_COLOUR, name="drop-page")
    return run, window


def payload(request) -> object:
    return json.loads(request.query["v"])


def test_dropped_files_reach_the_page_and_the_page_stays(workspace, tmp_path):
    dropped = tmp_path / "Läufe 2026" / "Ergebnis 10 km.csv"
    dropped.parent.mkdir()
    dropped.write_text("Startnummer;Zeit\n17;00:41:12\n", encoding="utf-8")
    redirect = '<!doctype html><script>location = "kovra://localhost/drop.html"</script>'

    with gui.PageServer(redirect) as server:
        run, window = drop_page(workspace, server)
        with drag_source(dropped) as source_window:
            drag(gui.client_box(source_window), gui.client_box(window).inset(200))
            arrived = server.wait_for("/dropped")

        # The files were announced while they hovered, before they were dropped.
        (hovered,) = server.seen("/hovered")
        assert payload(hovered) == [str(dropped)] and hovered.at < arrived[0].at
        assert server.seen("/cancelled") == []
        assert payload(arrived[0]) == [str(dropped)]
        # The page is still the one that listened: no navigation to the file, no reload.
        time.sleep(1.0)
        gui.wait_for_colour(window, DROP_PAGE_COLOUR, name="after-drop")
        assert len(server.seen("/ready")) == 1
        assert run.process.poll() is None


def test_files_dragged_over_and_away_again_are_cancelled_not_dropped(workspace, tmp_path):
    dragged = tmp_path / "Meldeliste.csv"
    dragged.write_text("Startnummer\n17\n", encoding="utf-8")
    redirect = '<!doctype html><script>location = "kovra://localhost/drop.html"</script>'

    with gui.PageServer(redirect) as server:
        run, window = drop_page(workspace, server)
        with drag_source(dragged) as source_window:
            drag(gui.client_box(source_window), gui.client_box(window).inset(200), back=True)
            server.wait_for("/cancelled")
        assert [payload(r) for r in server.seen("/hovered")] == [[str(dragged)]]
        time.sleep(1.0)
        assert server.seen("/dropped") == []
        assert run.process.poll() is None
