"""The timing server of the everyday page (tests/gui/pages/everyday.html), as a vendor's would be
on 127.0.0.1:8787: the page at / with its plan and reports (those of bridge_support's server),
live results over Server-Sent Events (/events) and a WebSocket (/ws), CSV exports served as
attachments (whole, cut off, with a long name, failing), a list saved only through a link's
download attribute, and a results page that counts its requests.

Routes besides those of bridge_support.BridgeServer:
  /events                 text/event-stream, "data: <n>" every FEED_INTERVAL
  /ws                     a WebSocket that sends "<n>" every FEED_INTERVAL
  /results.html           a plain page that shows how often it was requested (RESULTS_COLOUR)
  /export.csv             "Ergebnisse.csv", Content-Length, a body numbered per request
  /daily.csv              DAILY_LIST without Content-Disposition (a link's download attribute)
  /export-large.csv       "Gross.csv", LARGE_EXPORT_BYTES
  /export-failing.csv     "Fehler.csv" with status 500
  /export-broken.csv      "Abbruch.csv": 131072 bytes announced, 65536 sent, the connection ended
                          without a word
  /export-cut.csv         CUT_NAME: Content-Length 100000 and Connection: close, CUT_SENT sent
  /export-chunked-cut.csv CHUNKED_CUT_NAME: chunked, CUT_SENT sent, no last chunk, the connection ended
  /export-named.csv       long_name(n) for ?bytes=n (LONG_NAME_BYTES without it), a whole body"""

from __future__ import annotations

import base64
import hashlib
import struct
import sys
import threading
import time
import urllib.parse
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import bridge_support as bs  # noqa: E402
from zelvarion_testing import gui  # noqa: E402

SERVER = "http://localhost:8787"
PAGE_COLOUR = (0x2C, 0x3E, 0x50)
RESULTS_COLOUR = (0x8B, 0x1F, 0x6F)
WEBSOCKET_GUID = b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11"
FEED_INTERVAL = 0.1
LARGE_EXPORT_BYTES = 1 << 20
DAILY_LIST = "Platz;Name\n1;Anna Läufer\n".encode()
CUT_NAME = "teilergebnis.csv"
CHUNKED_CUT_NAME = "zwischenstand.csv"
CUT_ANNOUNCED = 100_000
CUT_SENT = 5_000
LONG_NAME_BYTES = 250
MODIFIERS = ("Control", "Shift", "Alt", "Meta", "AltGraph")
ROW = b"1;Anna L\xc3\xa4ufer;00:41:12\n"


def export_body(number: int) -> bytes:
    """The export's text, different for each request (numbered from 1), so a file tells which
    export it holds."""
    return f"Platz;Name;Zeit;Export\n1;Anna Läufer;00:41:12;{number}\n".encode()


def long_name(length: int) -> str:
    """An export's name of exactly length bytes (ASCII), ending in .csv."""
    stem = "Ergebnisliste-Stadtlauf-"
    return (stem + "x" * max(0, length - len(stem) - 4))[: length - 4] + ".csv"


def rows(size: int) -> bytes:
    return (ROW * (size // len(ROW) + 1))[:size]


def attachment(name: str) -> dict[str, str]:
    return {"Content-Disposition": f'attachment; filename="{name}"'}


class _Handler(bs._Handler):
    protocol_version = "HTTP/1.1"

    @property
    def owner(self) -> "EverydayServer":
        return self.server.owner  # type: ignore[attr-defined]

    def send_body(self, status: int, kind: str, body: bytes, headers: dict[str, str] | None = None) -> None:
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.send_header("Access-Control-Allow-Origin", "*")
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self) -> None:  # noqa: N802 (http.server's naming)
        split = urllib.parse.urlsplit(self.path)
        answer = ROUTES.get(split.path)
        if answer is None:
            super().do_GET()
            return
        self.owner.note(self.path)
        answer(self, dict(urllib.parse.parse_qsl(split.query)))

    # -- pages and exports -------------------------------------------------------------------
    def results(self, _query) -> None:
        count = len(self.owner.seen("/results.html"))
        body = (f"<!doctype html><meta charset='utf-8'><title>Ergebnisseite</title>"
                f"<body style='margin:0;padding:80px;background:#{bytes(RESULTS_COLOUR).hex()};color:white'>"
                f"<p id='count'>Ergebnisse, Abruf {count}</p></body>").encode()
        self.send_body(200, "text/html; charset=utf-8", body)

    def export(self, _query) -> None:
        body = export_body(len(self.owner.seen("/export.csv")))  # 1 for the first
        self.send_body(200, "text/csv; charset=utf-8", body, attachment("Ergebnisse.csv"))

    def daily(self, _query) -> None:
        # No attachment: only the link's download attribute makes it a file to save.
        self.send_body(200, "text/csv; charset=utf-8", DAILY_LIST)

    def large(self, _query) -> None:
        self.send_body(200, "text/csv", rows(LARGE_EXPORT_BYTES), attachment("Gross.csv"))

    def failing(self, _query) -> None:
        self.send_body(500, "text/csv", b"kaputt\n", attachment("Fehler.csv"))

    def named(self, query) -> None:
        length = int(query.get("bytes", LONG_NAME_BYTES)) if query.get("bytes", "0").isdigit() else 0
        if not 5 <= length <= 1000:
            self.send_body(400, "text/plain", b"bytes: 5 to 1000")
            return
        self.send_body(200, "text/csv", export_body(1), attachment(long_name(length)))

    def cut_off(self, name: str, announced: int, sent: int, say_close: bool) -> None:
        """Announces announced bytes, sends sent of them and ends the connection, having said
        so in the head (Connection: close) or not."""
        self.send_response(200)
        self.send_header("Content-Type", "text/csv")
        self.send_header("Content-Length", str(announced))
        if say_close:
            self.send_header("Connection", "close")
        for header, value in attachment(name).items():
            self.send_header(header, value)
        self.end_headers()
        self.wfile.write(rows(sent))
        self.wfile.flush()
        self.close_connection = True

    def broken(self, _query) -> None:
        self.cut_off("Abbruch.csv", 2 * 65536, 65536, say_close=False)

    def cut(self, _query) -> None:
        self.cut_off(CUT_NAME, CUT_ANNOUNCED, CUT_SENT, say_close=True)

    def chunked_cut(self, _query) -> None:
        self.send_response(200)
        self.send_header("Content-Type", "text/csv")
        self.send_header("Transfer-Encoding", "chunked")
        for header, value in attachment(CHUNKED_CUT_NAME).items():
            self.send_header(header, value)
        self.end_headers()
        body = rows(CUT_SENT)
        for at in range(0, len(body), 1000):
            chunk = body[at:at + 1000]
            self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
        # No "0\r\n\r\n": the body never ends, the connection does.
        self.wfile.flush()
        self.close_connection = True

    # -- live feeds --------------------------------------------------------------------------
    def feed(self, frame) -> None:
        number = 0
        while not self.owner.stopping.is_set():
            try:
                self.wfile.write(frame(number))
                self.wfile.flush()
            except OSError:
                return
            number += 1
            time.sleep(FEED_INTERVAL)
        self.close_connection = True

    def events(self, _query) -> None:
        self.send_response(200)
        self.send_header("Content-Type", "text/event-stream")
        self.send_header("Cache-Control", "no-store")
        # The page at the app origin and at other origins listens too.
        self.send_header("Access-Control-Allow-Origin", "*")
        self.end_headers()
        self.feed(lambda number: f"data: {number}\n\n".encode())

    def websocket(self, _query) -> None:
        key = self.headers.get("Sec-WebSocket-Key", "").encode()
        accept = base64.b64encode(hashlib.sha1(key + WEBSOCKET_GUID).digest()).decode()
        self.send_response(101)
        self.send_header("Upgrade", "websocket")
        self.send_header("Connection", "Upgrade")
        self.send_header("Sec-WebSocket-Accept", accept)
        self.end_headers()
        self.wfile.flush()
        # One unmasked text frame per result.
        self.feed(lambda number: struct.pack("!BB", 0x81, len(str(number))) + str(number).encode())


ROUTES = {
    "/events": _Handler.events,
    "/ws": _Handler.websocket,
    "/results.html": _Handler.results,
    "/export.csv": _Handler.export,
    "/daily.csv": _Handler.daily,
    "/export-large.csv": _Handler.large,
    "/export-failing.csv": _Handler.failing,
    "/export-broken.csv": _Handler.broken,
    "/export-cut.csv": _Handler.cut,
    "/export-chunked-cut.csv": _Handler.chunked_cut,
    "/export-named.csv": _Handler.named,
}


class EverydayServer(bs.BridgeServer):
    """The everyday page's timing server: reports as bridge_support's (the latest value of each
    name in reports), every request's path in paths."""

    handler_class = _Handler

    def __init__(self, plan: dict | None = None) -> None:
        super().__init__(root_page="everyday.html", plan={"round": 0} if plan is None else plan)
        self.stopping = threading.Event()
        self.key_reports = 0

    def take_report(self, name: str, body: bytes) -> None:
        super().take_report(name, body)
        with self._lock:
            key = self.reports[name].get("key") if name.startswith("key-") else None
            # A modifier's own keydown comes before the key it goes with.
            self.key_reports += key not in (None, *MODIFIERS)

    def stop(self) -> None:
        self.stopping.set()
        super().stop()

    def seen(self, route: str) -> list[str]:
        """The requests for route so far (their paths, queries included)."""
        with self._lock:
            return [p for p in self.paths if urllib.parse.urlsplit(p).path == route]

    def wait_for(self, name: str, condition, timeout: float, what: str):
        """Waits until the latest report name satisfies condition; returns that report."""
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                value = self.reports.get(name)
                if value is not None and condition(value):
                    return value
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    raise AssertionError(f"{what} did not happen within {timeout} s; last {name!r}: {value}")
                self._arrived.wait(remaining)


class Page:
    """The everyday page as a test drives it: its plan, one round at a time, and its reports.
    feeds=False keeps the page's live feeds closed."""

    def __init__(self, server: EverydayServer, feeds: bool = True, timeout: float = gui.WINDOW_TIMEOUT) -> None:
        self.server = server
        self.round = 0
        self.feeds = feeds
        self.timeout = timeout
        server.plan = self.settings({"round": 0})

    def settings(self, plan: dict) -> dict:
        return plan if self.feeds else {**plan, "feeds": False}

    def plan(self, at: str = SERVER, **step) -> int:
        """Asks the page at origin at for the next round; returns once the page took it up."""
        self.round += 1
        self.server.plan = self.settings({"round": self.round, "at": at, **step})
        self.server.wait_for_report(f"round-{self.round}", self.timeout)
        return self.round

    def report(self, name: str):
        return self.server.reports.get(name)

    def wait(self, what: str, condition) -> object:
        """Waits until condition(reports) holds and returns what it returned."""
        return gui.wait_until(lambda: condition(self.server.reports), self.timeout, what)

    def loaded(self, loads: int, origin: str = SERVER) -> dict:
        return self.wait(f"load {loads} at {origin}", lambda r: (lambda load: load if load and load["loads"] == loads
                                                                  and load["origin"] == origin else None)(r.get("load")))

    def ticks(self) -> int:
        return (self.report("tick") or {}).get("ticks", 0)

    def keys_seen(self) -> int:
        """How many keydown reports of keys other than modifiers arrived so far."""
        return self.server.key_reports

    def focused(self) -> dict:
        """Waits until the page has the keyboard focus in its bib field."""
        return self.wait("the bib field focused", lambda r: (lambda i: i if i and i["focused"] and i["pageFocused"]
                                                             else None)(r.get("input")))

    def press(self, window: gui.Window, key: str, effect=None, what: str | None = None) -> object:
        """Presses key (xdotool's name) in the page once the window is active and the bib field
        has the focus, and waits for effect(reports), by default for the page to see the key."""
        self.focused()
        count = self.keys_seen()
        seen = effect or (lambda _: self.keys_seen() > count)
        return gui.press_with_effect(window, key, lambda: seen(self.server.reports), what or f"the page seeing {key}",
                                     self.timeout)

    def click_armed(self, window: gui.Window, round: int) -> None:
        """A real click in the middle of the bar the page armed for round."""
        armed = self.server.wait_for_report(f"armed-{round}", self.timeout)
        box = gui.client_box(window)
        scale = box.width / armed["innerWidth"]
        bs.click_at(box.x + (armed["left"] + armed["width"] / 2) * scale, box.y + (armed["top"] + armed["height"] / 2) * scale)
