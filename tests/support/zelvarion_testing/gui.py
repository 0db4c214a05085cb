"""Helpers for tests of the program's windows on a private X display: the windows of a process
and their properties (through wmctrl, xprop, xwininfo), close requests and key presses
(wmctrl, xdotool), screenshots (read from the X server into PIL images), the user folders of
one run, and small web servers on 127.0.0.1:8787 that stand in for the timing server."""

from __future__ import annotations

import ctypes
import ctypes.util
import functools
import http.server
import os
import re
import subprocess
import tempfile
import threading
import time
import urllib.error
import urllib.parse
import urllib.request
from dataclasses import dataclass
from pathlib import Path
from typing import Callable

from PIL import Image

from . import net
from .program import base_environment

TITLE = "Zelvarion"
QUESTION_TITLE = "Zelvarion beenden?"
# The notice after a start-up that could not get the timing server going.
START_NOTICE_TITLE = "Zeitmessserver nicht erreichbar"
# The notice that offers to start the timing server again after the window lost it.
RESTART_NOTICE_TITLE = "Zeitmessserver antwortet nicht"
CLOSED_LINE = "[KOVRA] App geschlossen - Server läuft weiter im Hintergrund\n".encode()

START_PAGE_BACKGROUND = (0x0A, 0x12, 0x24)
SPINNER_ARC = (0x3B, 0x82, 0xF6)

# Generous: a web view's first paint under Xvfb on a loaded machine takes a few seconds.
WINDOW_TIMEOUT = 30.0


# -- running ---------------------------------------------------------------------------------
def _run(*command: str, check: bool = True) -> str:
    done = subprocess.run(command, capture_output=True, text=True, timeout=30)
    if check and done.returncode != 0:
        raise RuntimeError(f"{' '.join(command)} failed ({done.returncode}): {done.stderr.strip()}")
    return done.stdout


def wait_until(condition: Callable[[], object], timeout: float, what: str, interval: float = 0.1):
    """Polls condition until it returns something true, and returns that; fails with what."""
    deadline = time.monotonic() + timeout
    while True:
        result = condition()
        if result:
            return result
        if time.monotonic() >= deadline:
            raise AssertionError(f"{what} did not happen within {timeout} s")
        time.sleep(interval)


def user_environment(folder: Path, **overrides: str | None) -> dict[str, str]:
    """The environment of one run: this display, and a home and XDG folders of its own below
    folder, so that the web view's profile belongs to the test. overrides set (or, with None,
    remove) further variables."""
    display = os.environ.get("DISPLAY")
    if not display:
        raise RuntimeError("DISPLAY is not set: run the test under tests/run-with-display")
    folders = {
        "HOME": folder / "home",
        "XDG_DATA_HOME": folder / "data",
        "XDG_CACHE_HOME": folder / "cache",
        "XDG_CONFIG_HOME": folder / "config",
        "XDG_RUNTIME_DIR": folder / "runtime",
    }
    for path in folders.values():
        path.mkdir(parents=True, exist_ok=True)
    folders["XDG_RUNTIME_DIR"].chmod(0o700)
    settings = {key: str(path) for key, path in folders.items()}
    # No session bus: nothing may be started on the desktop's behalf outside the test's reach.
    settings["DBUS_SESSION_BUS_ADDRESS"] = "disabled:"
    settings["NO_AT_BRIDGE"] = "1"
    # Xvfb has no graphics card: the web view's accelerated mode would composite every frame
    # with software GL, which makes each page take many seconds on a busy machine. A test that
    # wants the default mode passes WEBKIT_DISABLE_COMPOSITING_MODE=None.
    settings["WEBKIT_DISABLE_COMPOSITING_MODE"] = "1"
    settings["DISPLAY"] = display
    settings.update(overrides)
    return base_environment(**settings)


# -- windows ---------------------------------------------------------------------------------
@dataclass(frozen=True)
class Window:
    id: int
    pid: int
    title: str

    @property
    def hex(self) -> str:
        return f"0x{self.id:08x}"


def managed_windows() -> list[Window]:
    """The client windows that the window manager manages, as wmctrl lists them."""
    # wmctrl fails as a whole when a window of the list is destroyed while it reads it: as
    # BadWindow, or as BadDrawable when that happens between its property and geometry reads.
    for _ in range(20):
        listing = subprocess.run(["wmctrl", "-l", "-p"], capture_output=True, text=True, timeout=30)
        if listing.returncode == 0 or not any(gone in listing.stderr for gone in ("BadWindow", "BadDrawable")):
            break
        time.sleep(0.05)
    if listing.returncode != 0:
        raise RuntimeError(f"wmctrl -l -p failed ({listing.returncode}): {listing.stderr.strip()}")
    found = []
    for line in listing.stdout.splitlines():
        # id, desktop, pid, host, title (which may hold spaces or be empty)
        parts = line.split(None, 4)
        if len(parts) < 4:
            continue
        title = parts[4] if len(parts) == 5 else ""
        found.append(Window(int(parts[0], 16), int(parts[2]), title))
    return found


def windows_of(pid: int, title: str | None = None) -> list[Window]:
    return [w for w in managed_windows() if w.pid == pid and (title is None or w.title == title)]


def wait_for_windows(pid: int, title: str, count: int = 1, timeout: float = WINDOW_TIMEOUT) -> list[Window]:
    return wait_until(lambda: (lambda found: found if len(found) == count else None)(windows_of(pid, title)),
                      timeout, f"{count} window(s) titled {title!r} of process {pid}")


def wait_for_main_window(pid: int, timeout: float = WINDOW_TIMEOUT) -> Window:
    return wait_for_windows(pid, TITLE, 1, timeout)[0]


def is_managed(window: Window) -> bool:
    return any(w.id == window.id for w in managed_windows())


def wm_state(window: Window) -> set[str]:
    text = _run("xprop", "-id", window.hex, "_NET_WM_STATE", check=False)
    return set(re.findall(r"_NET_WM_STATE_[A-Z_]+", text))


def is_maximized(window: Window) -> bool:
    return {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"} <= wm_state(window)


@dataclass(frozen=True)
class Box:
    x: int
    y: int
    width: int
    height: int

    @property
    def centre(self) -> tuple[float, float]:
        return (self.x + self.width / 2, self.y + self.height / 2)

    def inset(self, margin: int) -> "Box":
        return Box(self.x + margin, self.y + margin, self.width - 2 * margin, self.height - 2 * margin)


def client_box(window: Window) -> Box:
    """Position on the screen and size of the window's own area (inside the frame)."""
    text = _run("xwininfo", "-id", window.hex)

    def field(name: str) -> int:
        return int(re.search(rf"{name}:\s+(-?\d+)", text).group(1))

    return Box(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height"))


def frame_extents(window: Window) -> tuple[int, int, int, int]:
    """left, right, top, bottom of the frame that the window manager put around the window."""
    text = _run("xprop", "-id", window.hex, "_NET_FRAME_EXTENTS", check=False)
    numbers = re.findall(r"\d+", text.split("=", 1)[1]) if "=" in text else []
    return tuple(int(n) for n in numbers[:4]) if len(numbers) >= 4 else (0, 0, 0, 0)


def frame_box(window: Window) -> Box:
    inner = client_box(window)
    left, right, top, bottom = frame_extents(window)
    return Box(inner.x - left, inner.y - top, inner.width + left + right, inner.height + top + bottom)


def size_hints(window: Window) -> dict[str, tuple[int, int]]:
    """The sizes that the program set in WM_NORMAL_HINTS, e.g. {"minimum": (1000, 600)}."""
    text = _run("xprop", "-id", window.hex, "WM_NORMAL_HINTS")
    return {kind: (int(w), int(h))
            for kind, w, h in re.findall(r"program \S+ (\w+) size: (\d+) by (\d+)", text)}


def close_start_notice(pid: int) -> None:
    """Waits for the start notice of a start-up without a timing server and closes it from the
    keyboard, so that the window behind it can be looked at."""
    (notice,) = wait_for_windows(pid, START_NOTICE_TITLE)
    press(notice, "Escape")
    wait_until(lambda: not windows_of(pid, START_NOTICE_TITLE), WINDOW_TIMEOUT, "the start notice closed")


def transient_for(window: Window) -> int | None:
    """The window that this one belongs to (WM_TRANSIENT_FOR), None when it belongs to none."""
    text = _run("xprop", "-id", window.hex, "WM_TRANSIENT_FOR", check=False)
    found = re.search(r"window id # (0x[0-9a-f]+)", text)
    return int(found.group(1), 16) if found else None


def window_type(window: Window) -> set[str]:
    text = _run("xprop", "-id", window.hex, "_NET_WM_WINDOW_TYPE", check=False)
    return set(re.findall(r"_NET_WM_WINDOW_TYPE_[A-Z_]+", text))


def icons(window: Window) -> list[tuple[int, int, list[int]]]:
    """The images of _NET_WM_ICON: width, height and ARGB pixels, rows top to bottom."""
    # The explicit format makes xprop print numbers rather than a picture of the icon.
    text = _run("xprop", "-len", "100000000", "-id", window.hex, "-f", "_NET_WM_ICON", "32c", "_NET_WM_ICON", check=False)
    if "=" not in text:
        return []
    numbers = [int(n) for n in re.findall(r"\d+", text.split("=", 1)[1])]
    found = []
    while len(numbers) >= 2:
        width, height = numbers[0], numbers[1]
        pixels = numbers[2 : 2 + width * height]
        if width == 0 or height == 0 or len(pixels) != width * height:
            raise AssertionError(f"_NET_WM_ICON is malformed at an image of {width}x{height}")
        found.append((width, height, pixels))
        numbers = numbers[2 + width * height :]
    return found


def argb_pixels(image: Image.Image) -> list[int]:
    rgba = image.convert("RGBA")
    return [(a << 24) | (r << 16) | (g << 8) | b for r, g, b, a in rgba.getdata()]


# -- acting as the user ----------------------------------------------------------------------
def request_close(window: Window) -> None:
    """A close request through the window manager, as from the frame's close button."""
    _run("wmctrl", "-i", "-c", window.hex)


def activate(window: Window) -> None:
    """Makes the window the active one, with the keyboard focus, and waits until it is.

    Asked again while it is not: the program's own focus request at start-up (which goes to a
    notice where one is open) may come after the first one on a slow build, as a user would
    then click the window again."""
    # Asked first even when the window is active already: Wine puts its keyboard focus in a
    # window only when the window manager hands it over on such a request.
    _run("xdotool", "windowactivate", "--sync", str(window.id))
    asked = [time.monotonic()]

    def active() -> bool:
        if active_window_id() == window.id:
            return True
        if time.monotonic() - asked[0] >= 1.0:
            _run("xdotool", "windowactivate", "--sync", str(window.id), check=False)
            asked[0] = time.monotonic()
        return False

    wait_until(active, 10.0, f"activation of window {window.hex}")


def active_window_id() -> int | None:
    text = _run("xprop", "-root", "_NET_ACTIVE_WINDOW", check=False)
    found = re.search(r"window id # (0x[0-9a-f]+)", text)
    return int(found.group(1), 16) if found else None


class ActiveWindowLog:
    """Every window that becomes the active one (_NET_ACTIVE_WINDOW) while it runs, in order, as
    the window manager announces it: a window that was active for a moment only is in it too."""

    def __init__(self) -> None:
        self._lock = threading.Lock()
        self._seen: list[int] = []
        self._spy: subprocess.Popen | None = None
        self._reader: threading.Thread | None = None

    def __enter__(self) -> "ActiveWindowLog":
        # xprop prints the property at once and again at every change.
        self._spy = subprocess.Popen(["xprop", "-root", "-spy", "_NET_ACTIVE_WINDOW"],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        wait_until(lambda: self.seen() or active_window_id() is None, 10.0, "the active window's first report")
        return self

    def _read(self) -> None:
        assert self._spy is not None and self._spy.stdout is not None
        for line in self._spy.stdout:
            found = re.search(r"window id # (0x[0-9a-f]+)", line)
            if found:
                with self._lock:
                    self._seen.append(int(found.group(1), 16))

    def seen(self) -> list[int]:
        with self._lock:
            return list(self._seen)

    def __exit__(self, *_exc) -> None:
        if self._spy is not None:
            self._spy.terminate()
            self._spy.wait(timeout=10)
        if self._reader is not None:
            self._reader.join(timeout=10)


def type_keys(*keys: str) -> None:
    """Key presses as from the keyboard (XTEST) into whichever window has the keyboard focus:
    nothing is activated first."""
    _run("xdotool", "key", "--clearmodifiers", *keys)


def press(window: Window, *keys: str) -> None:
    """Key presses as from the keyboard (XTEST), into the given window once it is active."""
    activate(window)
    _run("xdotool", "key", "--clearmodifiers", *keys)


def press_with_effect(window: Window, key: str, effect: Callable[[], object], what: str,
                      timeout: float = WINDOW_TIMEOUT, attempts: int = 3):
    """Presses key in window once it is active and waits until effect() holds; returns that.

    The keyboard focus is read just before and just after the key: where another window (a
    notice appearing) had it, the key may have gone there, and it is pressed again once the
    effect has not come within timeout. Where the window had it throughout, a missing effect
    fails at once, so a key is never pressed twice into the window."""
    for _ in range(attempts):
        activate(window)
        # Three commands: after getwindowfocus in the same command, xdotool would send the key
        # to that window as a synthetic event rather than from the keyboard.
        focus = [_run("xdotool", "getwindowfocus").strip()]
        _run("xdotool", "key", "--clearmodifiers", key)
        focus.append(_run("xdotool", "getwindowfocus").strip())
        delivered = focus == [str(window.id)] * 2
        try:
            return wait_until(effect, timeout, f"{what} (keyboard focus before and after the key: {focus})")
        except AssertionError:
            if delivered:
                raise
    raise AssertionError(f"{what}: the key {key} went elsewhere {attempts} times")


def set_maximized(window: Window, maximized: bool) -> None:
    action = "add" if maximized else "remove"
    _run("wmctrl", "-i", "-r", window.hex, "-b", f"{action},maximized_vert,maximized_horz")


def move(window: Window, x: int, y: int) -> None:
    """Asks the window manager to move the window's frame to x, y, keeping its size."""
    _run("wmctrl", "-i", "-r", window.hex, "-e", f"0,{x},{y},-1,-1")


def move_resize(window: Window, width: int, height: int) -> None:
    """Asks the window manager to give the window this inner size, keeping its position."""
    _run("wmctrl", "-i", "-r", window.hex, "-e", f"0,-1,-1,{width},{height}")


@functools.cache
def screen_size() -> tuple[int, int]:
    text = _run("xwininfo", "-root")
    return (int(re.search(r"Width:\s+(\d+)", text).group(1)), int(re.search(r"Height:\s+(\d+)", text).group(1)))


# -- pixels ----------------------------------------------------------------------------------
class _XImage(ctypes.Structure):
    # The leading fields of Xlib's XImage, up to the colour masks.
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong),
                ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong)]


class _Screen:
    """A connection of the test's own to the display, for reading pixels straight from the X
    server: much quicker than a screenshot tool while a web view keeps repainting."""

    _instance: "_Screen | None" = None
    ALL_PLANES = 0xFFFFFFFF
    Z_PIXMAP = 2

    def __init__(self) -> None:
        xlib = ctypes.CDLL(ctypes.util.find_library("X11"))
        xlib.XOpenDisplay.restype = ctypes.c_void_p
        xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        xlib.XDefaultRootWindow.restype = ctypes.c_ulong
        xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        xlib.XGetImage.restype = ctypes.POINTER(_XImage)
        xlib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                   ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        xlib.XDestroyImage.argtypes = [ctypes.POINTER(_XImage)]
        self.xlib = xlib
        self.display = xlib.XOpenDisplay(None)
        if not self.display:
            raise RuntimeError(f"cannot open display {os.environ.get('DISPLAY')!r}")
        self.root = xlib.XDefaultRootWindow(self.display)

    @classmethod
    def get(cls) -> "_Screen":
        if cls._instance is None:
            cls._instance = cls()
        return cls._instance

    def grab(self, box: "Box | None" = None) -> Image.Image:
        x, y, width, height = (0, 0, *screen_size()) if box is None else (box.x, box.y, box.width, box.height)
        pointer = self.xlib.XGetImage(self.display, self.root, x, y, width, height, self.ALL_PLANES, self.Z_PIXMAP)
        if not pointer:
            raise RuntimeError("XGetImage of the root window failed")
        try:
            image = pointer.contents
            if (image.bits_per_pixel, image.red_mask, image.green_mask, image.blue_mask, image.byte_order) != \
                    (32, 0xFF0000, 0xFF00, 0xFF, 0):
                raise RuntimeError("the display is not 24-bit true colour in 32-bit pixels")
            data = ctypes.string_at(image.data, image.bytes_per_line * image.height)
            return Image.frombuffer("RGB", (image.width, image.height), data, "raw", "BGRX",
                                    image.bytes_per_line, 1)
        finally:
            self.xlib.XDestroyImage(pointer)


def screenshot(box: "Box | None" = None) -> Image.Image:
    """The whole screen, or the part of it in box, as the X server holds it."""
    return _Screen.get().grab(box)


def save_screenshot(image: Image.Image, name: str) -> Path:
    """Keeps a screenshot for the failure report, in ZELVARION_SCREENSHOTS or else in a folder
    of the temporary folder, where it outlives the test's workspace."""
    keep = Path(os.environ.get("ZELVARION_SCREENSHOTS", Path(tempfile.gettempdir()) / "zelvarion-screenshots"))
    keep.mkdir(parents=True, exist_ok=True)
    path = keep / f"{name}.png"
    image.save(path)
    return path


def close_to(colour: tuple[int, int, int], wanted: tuple[int, int, int], tolerance: int = 3) -> bool:
    return all(abs(a - b) <= tolerance for a, b in zip(colour, wanted))


def sample_points(box: Box, margin: int = 24) -> list[tuple[int, int]]:
    """The four corners of box, margin pixels inside, and the middles of its edges."""
    inner = box.inset(margin)
    right, bottom = inner.x + inner.width - 1, inner.y + inner.height - 1
    middle_x, middle_y = inner.x + inner.width // 2, inner.y + inner.height // 2
    return [(inner.x, inner.y), (right, inner.y), (inner.x, bottom), (right, bottom),
            (middle_x, inner.y), (middle_x, bottom), (inner.x, middle_y), (right, middle_y)]


def background_is(image: Image.Image, box: Box, colour: tuple[int, int, int], tolerance: int = 3) -> bool:
    return all(close_to(image.getpixel(p), colour, tolerance) for p in sample_points(box))


def pixels_where(image: Image.Image, box: Box, test: Callable[[tuple[int, int, int]], bool]) -> list[tuple[int, int]]:
    crop = image.crop((box.x, box.y, box.x + box.width, box.y + box.height))
    width = crop.width
    return [(box.x + i % width, box.y + i // width) for i, p in enumerate(crop.getdata()) if test(p)]


def centre_box(box: Box, width: int, height: int) -> Box:
    cx, cy = box.centre
    return Box(int(cx - width / 2), int(cy - height / 2), width, height)


@dataclass
class StartPageLook:
    """What a screenshot tells about the start page in a window: the navy background all
    over, and near the middle the white text beneath the blue arc of the spinner."""
    background: bool
    text_pixels: list[tuple[int, int]]
    arc_pixels: list[tuple[int, int]]

    @property
    def shown(self) -> bool:
        if not (self.background and len(self.text_pixels) >= 40 and len(self.arc_pixels) >= 10):
            return False
        text_y = sum(y for _, y in self.text_pixels) / len(self.text_pixels)
        arc_y = sum(y for _, y in self.arc_pixels) / len(self.arc_pixels)
        return text_y > arc_y


def start_page_look(image: Image.Image, box: Box) -> StartPageLook:
    middle = centre_box(box, 400, 240)
    return StartPageLook(
        background=background_is(image, box, START_PAGE_BACKGROUND),
        text_pixels=pixels_where(image, middle, lambda p: min(p) >= 200),
        arc_pixels=pixels_where(image, middle, lambda p: close_to(p, SPINNER_ARC, 12)),
    )


def wait_for_start_page(window: Window, timeout: float = WINDOW_TIMEOUT, name: str = "start-page") -> Image.Image:
    """Polls screenshots until the window shows the start page; returns that shot."""
    last: list[Image.Image] = []

    def shows() -> Image.Image | None:
        shot = screenshot()
        last[:] = [shot]
        return shot if start_page_look(shot, client_box(window)).shown else None

    try:
        return wait_until(shows, timeout, f"the start page in window {window.hex}", 0.25)
    except AssertionError as error:
        if last:
            raise AssertionError(f"{error}; last screenshot: {save_screenshot(last[0], name)}") from None
        raise


def shows_start_page(window: Window) -> bool:
    return start_page_look(screenshot(), client_box(window)).shown


def wait_for_colour(window: Window, colour: tuple[int, int, int], timeout: float = WINDOW_TIMEOUT,
                    name: str = "colour") -> Image.Image:
    """Polls screenshots until the window's area shows colour all over; returns that shot.
    On failure the last shot is kept and named in the message."""
    last: list[Image.Image] = []

    def shows() -> Image.Image | None:
        shot = screenshot()
        last[:] = [shot]
        return shot if background_is(shot, client_box(window), colour) else None

    try:
        return wait_until(shows, timeout, f"the colour #{bytes(colour).hex()} in window {window.hex}", 0.25)
    except AssertionError as error:
        if last:
            path = save_screenshot(last[0], name)
            raise AssertionError(f"{error}; last screenshot: {path}") from None
        raise


# -- the run's end ---------------------------------------------------------------------------
def wait_for_exit(run, timeout: float = WINDOW_TIMEOUT) -> int:
    try:
        return run.process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        raise AssertionError(f"the program did not end within {timeout} s") from None


# -- web servers -----------------------------------------------------------------------------
@dataclass(frozen=True)
class Request:
    at: float
    path: str

    @property
    def route(self) -> str:
        return urllib.parse.urlsplit(self.path).path

    @property
    def query(self) -> dict[str, str]:
        return dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(self.path).query, keep_blank_values=True))


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self) -> None:  # noqa: N802 (http.server's naming)
        server: PageServer = self.server.owner  # type: ignore[attr-defined]
        request = Request(time.monotonic(), self.path)
        with server.lock:
            server.requests.append(request)
            server.arrived.notify_all()
        if request.route == "/state":
            status, body, kind = server.state_status, b'{"running":true}', "application/json"
            allow_origin = server.state_allows_origin
        else:
            status, body, kind = 200, server.page.encode(), "text/html; charset=utf-8"
            allow_origin = True
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        # Every request must reach the server, so that the test sees each one.
        self.send_header("Cache-Control", "no-store")
        if allow_origin:
            self.send_header("Access-Control-Allow-Origin", "*")
        if not server.keep_alive:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args) -> None:
        pass


class PageServer(net.BackgroundHttpServer):
    """Stands in for the timing server on 127.0.0.1:8787: GET /state answers state_status
    (with or without Access-Control-Allow-Origin: *), every other path serves page. Every
    request is recorded with its arrival time. Listens from start() until stop()."""

    handler_class = _Handler

    def __init__(self, page: str, state_status: int = 200, state_allows_origin: bool = True,
                 keep_alive: bool = True):
        self.page = page
        # Without keep-alive no connection outlives stop(), as when a real server ends.
        self.keep_alive = keep_alive
        self.state_status = state_status
        self.state_allows_origin = state_allows_origin
        self.requests: list[Request] = []
        self.lock = threading.Lock()
        self.arrived = threading.Condition(self.lock)

    def seen(self, route: str) -> list[Request]:
        with self.lock:
            return [r for r in self.requests if r.route == route]

    def wait_for(self, route: str, count: int = 1, timeout: float = WINDOW_TIMEOUT) -> list[Request]:
        deadline = time.monotonic() + timeout
        with self.lock:
            while True:
                found = [r for r in self.requests if r.route == route]
                if len(found) >= count:
                    return found
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    raise AssertionError(f"{count} request(s) for {route} did not arrive within {timeout} s; "
                                         f"requests: {[r.path for r in self.requests]}")
                self.arrived.wait(remaining)


def coloured_page(colour: tuple[int, int, int], script: str = "") -> str:
    """A page that fills the whole window with one colour."""
    return ("<!doctype html><html><head><meta charset='utf-8'><title>Zeitnahme</title></head>"
            f"<body style='margin:0;height:100vh;background:#{bytes(colour).hex()}'>"
            f"<script>{script}</script></body></html>")


def http_status(path: str = "/state", timeout: float = 5.0) -> int | None:
    """The status of a plain GET to the timing server's port, None when nothing answers."""
    try:
        with urllib.request.urlopen(f"http://{net.HOST}:{net.PORT}{path}", timeout=timeout) as answer:
            return answer.status
    except urllib.error.HTTPError as error:
        return error.code
    except OSError:
        return None
