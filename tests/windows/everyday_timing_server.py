"""A timing server's everyday page for the Windows window tests, served on this test's port
8787 as the timing server's pages are: live results over Server-Sent Events and a WebSocket,
a CSV export served as an attachment and one made from a Blob, as a vendor's timing UI has
them. The page counts what each feed delivered in `window.feeds`."""

from __future__ import annotations

import base64
import hashlib
import http.server
import json
import struct
import threading
import time

from zelvarion_testing import net

EXPORT_NAME = "ergebnisse.csv"
EXPORT_CSV = "Platz;Startnummer;Name;Zeit\r\n1;42;Müller, Jörg;0:41:07\r\n"
BLOB_NAME = "ergebnisse-blob.csv"
BLOB_CSV = "Platz;Startnummer\r\n1;42\r\n"
FEED_INTERVAL = 0.1  # seconds between two messages of each feed

PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>Zeitnahme</title></head>
<body>
<a id="export" href="/export.csv">Export (CSV)</a>
<button id="blob-export">Export (Blob)</button>
<ol id="results"></ol>
<script>
"use strict";
window.feeds = { sse: 0, sseErrors: 0, ws: 0, wsClosed: false };
const events = new EventSource("/feed");
events.onmessage = () => { feeds.sse++; };
events.onerror = () => { feeds.sseErrors++; };
window.events = events;
const socket = new WebSocket("ws://" + location.host + "/socket");
socket.onmessage = () => { feeds.ws++; };
socket.onclose = () => { feeds.wsClosed = true; };
window.socket = socket;
document.getElementById("blob-export").addEventListener("click", () => {
  const link = document.createElement("a");
  link.href = URL.createObjectURL(new Blob([%(blob)s], { type: "text/csv" }));
  link.download = %(blob_name)s;
  link.click();
});
</script>
</body></html>
""" % {"blob": json.dumps(BLOB_CSV), "blob_name": json.dumps(BLOB_NAME)}

WEBSOCKET_GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args) -> None:
        pass

    def do_GET(self) -> None:  # noqa: N802 (http.server's naming)
        server: EverydayTimingServer = self.server.owner  # type: ignore[attr-defined]
        if self.path == "/state":
            self._answer(b"{}", "application/json", [("Access-Control-Allow-Origin", "*")])
        elif self.path == "/":
            self._answer(PAGE.encode(), "text/html; charset=utf-8")
        elif self.path == "/export.csv":
            server.exports += 1
            self._answer(EXPORT_CSV.encode(), "text/csv; charset=utf-8", [
                ("Content-Disposition", f'attachment; filename="{EXPORT_NAME}"')])
        elif self.path == "/feed":
            self._feed(server)
        elif self.path == "/socket":
            self._socket(server)
        else:
            self._answer(b"Not Found", "text/plain", status=404)

    def _answer(self, body: bytes, media_type: str, headers=(), status: int = 200) -> None:
        self.send_response(status)
        self.send_header("Content-Type", media_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def _feed(self, server: EverydayTimingServer) -> None:
        self.send_response(200)
        self.send_header("Content-Type", "text/event-stream")
        self.send_header("Cache-Control", "no-cache")
        self.end_headers()
        self._repeat(server, lambda n: f"data: {n}\n\n".encode())

    def _socket(self, server: EverydayTimingServer) -> None:
        accept = base64.b64encode(hashlib.sha1(
            (self.headers["Sec-WebSocket-Key"] + WEBSOCKET_GUID).encode()).digest()).decode()
        self.send_response(101)
        self.send_header("Upgrade", "websocket")
        self.send_header("Connection", "Upgrade")
        self.send_header("Sec-WebSocket-Accept", accept)
        self.end_headers()
        # One unmasked text frame each; the page's payloads stay under 126 bytes.
        self._repeat(server, lambda n: struct.pack("!BB", 0x81, len(str(n))) + str(n).encode())

    def _repeat(self, server: EverydayTimingServer, message) -> None:
        self.close_connection = True
        number = 0
        while not server.stopping.is_set():
            number += 1
            try:
                self.wfile.write(message(number))
                self.wfile.flush()
            except OSError:
                return  # the page let go of it
            time.sleep(FEED_INTERVAL)


class EverydayTimingServer(net.BackgroundHttpServer):
    handler_class = _Handler

    def __init__(self) -> None:
        self.exports = 0
        self.stopping = threading.Event()

    def stop(self) -> None:
        self.stopping.set()
        super().stop()
