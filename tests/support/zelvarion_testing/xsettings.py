"""The desktop's settings on the test's display, as a settings daemon publishes them to GTK
programs on X11 (XSETTINGS): a manager window owns the selection _XSETTINGS_S0 and holds the
settings in its _XSETTINGS_SETTINGS property; programs re-read the property when it changes.
Xvfb has no settings daemon, so without this a program only ever sees GTK's defaults."""

from __future__ import annotations

import ctypes
import ctypes.util
import os
import struct

_CLIENT_MESSAGE = 33
_STRUCTURE_NOTIFY_MASK = 1 << 17
_PROP_MODE_REPLACE = 0
_CURRENT_TIME = 0
_LSB_FIRST = 0
_STRING = 1
_INTEGER = 0


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    # Xlib's XEvent is 24 longs whatever the kind.
    _fields_ = [("client", _ClientMessage), ("pad", ctypes.c_long * 24)]


def _padded(data: bytes) -> bytes:
    return data + b"\0" * (-len(data) % 4)


def encode(settings: dict[str, str | int], serial: int) -> bytes:
    """The property's bytes: a header, then each setting with its type, name and value."""
    out = struct.pack("<B3xII", _LSB_FIRST, serial, len(settings))
    for name, value in settings.items():
        raw_name = name.encode()
        kind = _INTEGER if isinstance(value, int) else _STRING
        out += struct.pack("<BxH", kind, len(raw_name)) + _padded(raw_name) + struct.pack("<I", serial)
        if kind == _INTEGER:
            out += struct.pack("<i", value)
        else:
            raw_value = str(value).encode()
            out += struct.pack("<I", len(raw_value)) + _padded(raw_value)
    return out


class DesktopSettings:
    """Publishes settings (e.g. {"Net/ThemeName": "Adwaita"}) on the display until close();
    set() changes one, and every running GTK program hears of it."""

    def __init__(self, settings: dict[str, str | int]) -> None:
        self.settings = dict(settings)
        self.serial = 0
        xlib = ctypes.CDLL(ctypes.util.find_library("X11"))
        xlib.XOpenDisplay.restype = ctypes.c_void_p
        xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        xlib.XDefaultScreen.argtypes = [ctypes.c_void_p]
        xlib.XRootWindow.restype = ctypes.c_ulong
        xlib.XRootWindow.argtypes = [ctypes.c_void_p, ctypes.c_int]
        xlib.XCreateSimpleWindow.restype = ctypes.c_ulong
        xlib.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                             ctypes.c_uint, ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong,
                                             ctypes.c_ulong]
        xlib.XInternAtom.restype = ctypes.c_ulong
        xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        xlib.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong,
                                         ctypes.c_int, ctypes.c_int, ctypes.c_char_p, ctypes.c_int]
        xlib.XSetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
        xlib.XGetSelectionOwner.restype = ctypes.c_ulong
        xlib.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                    ctypes.POINTER(_Event)]
        xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        xlib.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xlib = xlib
        self.display = xlib.XOpenDisplay(None)
        if not self.display:
            raise RuntimeError(f"cannot open display {os.environ.get('DISPLAY')!r}")
        screen = xlib.XDefaultScreen(self.display)
        root = xlib.XRootWindow(self.display, screen)
        self.window = xlib.XCreateSimpleWindow(self.display, root, 0, 0, 1, 1, 0, 0, 0)
        self.atom = xlib.XInternAtom(self.display, b"_XSETTINGS_SETTINGS", 0)
        selection = xlib.XInternAtom(self.display, f"_XSETTINGS_S{screen}".encode(), 0)
        if xlib.XGetSelectionOwner(self.display, selection):
            self.close()
            raise RuntimeError("another settings manager runs on this display")
        self._publish()
        xlib.XSetSelectionOwner(self.display, selection, self.window, _CURRENT_TIME)
        if xlib.XGetSelectionOwner(self.display, selection) != self.window:
            self.close()
            raise RuntimeError("the settings selection could not be taken")
        # Programs that are already running learn of the new manager from the root window.
        event = _Event()
        event.client.type = _CLIENT_MESSAGE
        event.client.window = root
        event.client.message_type = xlib.XInternAtom(self.display, b"MANAGER", 0)
        event.client.format = 32
        event.client.data[:] = [_CURRENT_TIME, selection, self.window, 0, 0]
        xlib.XSendEvent(self.display, root, 0, _STRUCTURE_NOTIFY_MASK, ctypes.byref(event))
        xlib.XSync(self.display, 0)

    def _publish(self) -> None:
        self.serial += 1
        data = encode(self.settings, self.serial)
        self.xlib.XChangeProperty(self.display, self.window, self.atom, self.atom, 8, _PROP_MODE_REPLACE,
                                  data, len(data))
        self.xlib.XSync(self.display, 0)

    def set(self, name: str, value: str | int) -> None:
        self.settings[name] = value
        self._publish()

    def close(self) -> None:
        """Gives the selection up (with the window) and leaves the display."""
        if self.display:
            self.xlib.XDestroyWindow(self.display, self.window)
            self.xlib.XCloseDisplay(self.display)
            self.display = None

    def __enter__(self) -> "DesktopSettings":
        return self

    def __exit__(self, *exc) -> None:
        self.close()
