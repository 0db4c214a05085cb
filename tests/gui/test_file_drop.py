"""Files dragged in from another program: the window takes them as a file-drop event for the
page instead of letting the web view navigate away to the dropped file."""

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


def drag(from_box: gui.Box, to_box: gui.Box) -> None:
    (x0, y0), (x1, y1) = from_box.centre, to_box.centre
    subprocess.run(["xdotool", "mousemove", str(int(x0)), str(int(y0)), "mousedown", "1"], check=True)
    steps = 20
    for step in range(1, steps + 1):
        x = x0 + (x1 - x0) * step / steps
        y = y0 + (y1 - y0) * step / steps
        subprocess.run(["xdotool", "mousemove", str(int(x)), str(int(y))], check=True)
        time.sleep(0.03)
    time.sleep(0.3)
    subprocess.run(["xdotool", "mouseup", "1"], check=True)


def test_dropped_files_reach_the_page_and_the_page_stays(workspace, tmp_path):
    dropped = tmp_path / "Läufe 2026" / "Ergebnis 10 km.csv"
    dropped.parent.mkdir()
    dropped.write_text("Startnummer;Zeit\n17;00:41:12\n", encoding="utf-8")
    redirect = '<!doctype html><script>location = "kovra://localhost/drop.html"</script>'

    with gui.PageServer(redirect) as server:
        run = workspace.start(workspace.program_folder())
        window = gui.wait_for_main_window(run.pid)
        server.wait_for("/ready")
        gui.wait_for_colour(window, DROP_PAGE_COLOUR, name="drop-page")

        # Without a bus address GLib would launch a session bus that outlives the test.
        source_env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS="disabled:", NO_AT_BRIDGE="1")
        source = subprocess.Popen([sys.executable, str(Path(__file__).with_name("drag_source.py")),
                                   SOURCE_TITLE, str(dropped)], env=source_env)
        try:
            source_window = gui.wait_until(lambda: next(iter(gui.windows_of(source.pid, SOURCE_TITLE)), None),
                                           timeout=20, what="the drag source window")
            time.sleep(0.5)
            drag(gui.client_box(source_window), gui.client_box(window).inset(200))
            arrived = server.wait_for("/dropped")
        finally:
            source.kill()
            source.wait()

        assert json.loads(arrived[0].query["v"]) == [str(dropped)]
        # The page is still the one that listened: no navigation to the file, no reload.
        time.sleep(1.0)
        gui.wait_for_colour(window, DROP_PAGE_COLOUR, name="after-drop")
        assert len(server.seen("/ready")) == 1
        assert run.process.poll() is None
