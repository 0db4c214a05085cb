"""The main window as the window manager sees it: its title, the maximized state it opens in,
its icon, the size and place it takes when restored, and the smallest size it allows."""

import time
from pathlib import Path

import pytest

from PIL import Image

from zelvarion_testing import gui, net

ICON_FILE = Path(__file__).resolve().parents[2] / "resources" / "icon-256.png"


@pytest.fixture(autouse=True)
def silent_server(workspace):
    """Something takes connections on the timing server's port and never answers: the start-up
    takes the server as running, so the window opens without a wait and with no notice about
    the start, and it stays on the start page."""
    with net.TcpListener(accept=False):
        yield


def open_window(workspace, **environment):
    run = workspace.start(workspace.program_folder(), **environment)
    run.wait_for_ui()
    window = gui.wait_for_main_window(run.pid)
    return run, window


def comparable(pixels):
    # A fully transparent pixel has no colour worth comparing.
    return [p if p >> 24 else 0 for p in pixels]


def test_opens_maximized_with_its_title_icon_and_start_page(workspace):
    # The web view in its default mode, as on a desktop, rather than the quicker one that the
    # other tests use.
    run, window = open_window(workspace, WEBKIT_DISABLE_COMPOSITING_MODE=None)

    gui.wait_until(lambda: gui.is_maximized(window), 10, "the maximized state")
    gui.wait_until(lambda: gui.active_window_id() == window.id, 10, "the keyboard focus on the window")
    # The only window of the program; its frame covers the whole screen.
    assert gui.windows_of(run.pid) == [window]
    screen_width, screen_height = gui.screen_size()
    frame = gui.frame_box(window)
    assert (frame.x, frame.y, frame.width, frame.height) == (0, 0, screen_width, screen_height)

    # The icon comes once the first page has loaded.
    images = gui.wait_until(
        lambda: (lambda found: found if (256, 256) in found else None)(
            {(width, height): pixels for width, height, pixels in gui.icons(window)}),
        gui.WINDOW_TIMEOUT, "a 256x256 image in _NET_WM_ICON")
    expected = gui.argb_pixels(Image.open(ICON_FILE))
    assert comparable(images[(256, 256)]) == comparable(expected)

    gui.wait_for_start_page(window, name="start-page-default-mode")
    assert gui.is_maximized(window)


def test_restores_to_its_centred_size_and_keeps_its_smallest_size(workspace):
    run, window = open_window(workspace)
    gui.wait_until(lambda: gui.is_maximized(window), 10, "the maximized state")
    gui.wait_until(lambda: gui.start_page_look(gui.screenshot(), gui.client_box(window)).shown,
                   gui.WINDOW_TIMEOUT, "the start page", 0.25)
    # The program asks once more for the maximized state shortly after the start; restoring
    # before that request would be undone, which is not what is tested here.
    time.sleep(0.5)

    gui.set_maximized(window, False)
    restored = gui.wait_until(
        lambda: (lambda box: box if not gui.is_maximized(window) and (box.width, box.height) == (1400, 900)
                 else None)(gui.client_box(window)),
        10, f"the restored size 1400x900 (last seen: {gui.client_box(window)})")

    # Centred: the centre of the window lies on the centre of the screen, give or take the
    # frame that the window manager adds around it.
    screen_width, screen_height = gui.screen_size()
    left, right, top, bottom = gui.frame_extents(window)
    centre_x, centre_y = restored.centre
    assert abs(centre_x - screen_width / 2) <= max(left, right) + 1, restored
    assert abs(centre_y - screen_height / 2) <= top + bottom + 1, restored

    # Nothing of the program maximizes it again.
    time.sleep(1.0)
    assert not gui.is_maximized(window)
    assert (gui.client_box(window).width, gui.client_box(window).height) == (1400, 900)

    hints = gui.size_hints(window)
    assert hints.get("minimum") == (1000, 600)
    assert "maximum" not in hints

    gui.move_resize(window, 500, 300)
    shrunk = gui.wait_until(
        lambda: (lambda box: box if (box.width, box.height) != (1400, 900) else None)(gui.client_box(window)),
        10, "any change of size after asking for 500x300")
    assert shrunk.width >= 1000 and shrunk.height >= 600, shrunk

    # No upper limit below the screen: a larger size is taken as asked.
    gui.move_resize(window, 1500, 950)
    gui.wait_until(lambda: (gui.client_box(window).width, gui.client_box(window).height) == (1500, 950),
                   10, f"the size 1500x950 (last seen: {gui.client_box(window)})")
    assert run.process.poll() is None
