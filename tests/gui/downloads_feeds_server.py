"""A timing server for the download tests, as a vendor's would be on 127.0.0.1:8787: the timing
page with live results over Server-Sent Events and a WebSocket, CSV exports served as
attachments (one that breaks off, one with a server error), a list saved through a link's download
attribute, a page of results, and /report,
where the page tells what its feeds have received."""

import base64
import hashlib
import http.server
import struct
import threading
import time
import urllib.parse
from pathlib import Path

from zelvarion_testing import net

PAGE = (Path(__file__).with_name("pages") / "downloads-feeds.html").read_bytes()
RESULTS_PAGE = b"<!doctype html><title>Ergebnisseite</title><body style='background:#8b1f6f'>Ergebnisse</body>"
WEBSOCKET_GUID = b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11"
FEED_INTERVAL = 0.1
LARGE_EXPORT_BYTES = 1 << 20
DAILY_LIST = "Platz;Name\n1;Anna Läufer\n".encode()


def export_body(number: int) -> bytes:
    """The export's text, different for each request (numbered from 1), so a file tells which
    export it holds."""
    return f"Platz;Name;Zeit;Export\n1;Anna Läufer;00:41:12;{number}\n".encode()


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args) -> None:
        pass

    @property
    def owner(self) -> "TimingUiServer":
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
        route = urllib.parse.urlsplit(self.path).path
        self.owner.record(route)
        if route == "/state":
            self.send_body(200, "application/json", b'{"running":true}')
        elif route == "/":
            self.send_body(200, "text/html; charset=utf-8", PAGE)
        elif route == "/results.html":
            self.send_body(200, "text/html; charset=utf-8", RESULTS_PAGE)
        elif route == "/report":
            query = dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(self.path).query))
            self.owner.reported({key: int(value) for key, value in query.items()})
            self.send_body(204, "text/plain", b"")
        elif route == "/events":
            self.events()
        elif route == "/ws":
            self.websocket()
        elif route == "/export.csv":
            body = export_body(len(self.owner.seen(route)))  # 1 for the first
            self.send_body(200, "text/csv; charset=utf-8", body,
                           {"Content-Disposition": 'attachment; filename="Ergebnisse.csv"'})
        elif route == "/daily.csv":
            # No attachment: only the link's download attribute makes it a file to save.
            self.send_body(200, "text/csv; charset=utf-8", DAILY_LIST)
        elif route == "/export-large.csv":
            self.send_body(200, "text/csv", b"1;Anna;00:41:12\n" * (LARGE_EXPORT_BYTES // 16),
                           {"Content-Disposition": 'attachment; filename="Gross.csv"'})
        elif route == "/export-failing.csv":
            self.send_body(500, "text/csv", b"kaputt\n",
                           {"Content-Disposition": 'attachment; filename="Fehler.csv"'})
        elif route == "/export-broken.csv":
            # Half of what it announces, then the connection ends.
            self.send_response(200)
            self.send_header("Content-Type", "text/csv")
            self.send_header("Content-Disposition", 'attachment; filename="Abbruch.csv"')
            self.send_header("Content-Length", str(2 * 65536))
            self.end_headers()
            self.wfile.write(b"x" * 65536)
            self.wfile.flush()
            self.close_connection = True
        else:
            self.send_body(404, "text/plain", b"not found")

    def events(self) -> None:
        self.send_response(200)
        self.send_header("Content-Type", "text/event-stream")
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        number = 0
        while not self.owner.stopping.is_set():
            try:
                self.wfile.write(f"data: {number}\n\n".encode())
                self.wfile.flush()
            except OSError:
                return
            number += 1
            time.sleep(FEED_INTERVAL)
        self.close_connection = True

    def websocket(self) -> None:
        key = self.headers.get("Sec-WebSocket-Key", "").encode()
        accept = base64.b64encode(hashlib.sha1(key + WEBSOCKET_GUID).digest()).decode()
        self.send_response(101)
        self.send_header("Upgrade", "websocket")
        self.send_header("Connection", "Upgrade")
        self.send_header("Sec-WebSocket-Accept", accept)
        self.end_headers()
        self.wfile.flush()
        number = 0
        while not self.owner.stopping.is_set():
            text = str(number).encode()
            try:
                # One unmasked text frame per result.
                self.wfile.write(struct.pack("!BB", 0x81, len(text)) + text)
                self.wfile.flush()
            except OSError:
                return
            number += 1
            time.sleep(FEED_INTERVAL)
        self.close_connection = True


class TimingUiServer(net.BackgroundHttpServer):
    handler_class = _Handler

    def __init__(self) -> None:
        self.lock = threading.Condition()
        self.routes: list[str] = []
        self.reports: list[dict[str, int]] = []
        self.stopping = threading.Event()

    def stop(self) -> None:
        self.stopping.set()
        super().stop()

    def record(self, route: str) -> None:
        with self.lock:
            self.routes.append(route)
            self.lock.notify_all()

    def reported(self, report: dict[str, int]) -> None:
        with self.lock:
            self.reports.append(report)
            self.lock.notify_all()

    def seen(self, route: str) -> list[str]:
        with self.lock:
            return [r for r in self.routes if r == route]

    def latest(self) -> dict[str, int]:
        with self.lock:
            return dict(self.reports[-1]) if self.reports else {}

    def wait_for_report(self, condition, timeout: float, what: str) -> dict[str, int]:
        deadline = time.monotonic() + timeout
        with self.lock:
            while True:
                if self.reports and condition(self.reports[-1]):
                    return dict(self.reports[-1])
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    last = self.reports[-1] if self.reports else None
                    raise AssertionError(f"{what} did not happen within {timeout} s; last report: {last}")
                self.lock.wait(remaining)
