"""Stand-ins on 127.0.0.1:8787 run inside the test process, and ways to watch the port."""

from __future__ import annotations

import errno
import http.server
import json
import select
import socket
import struct
import threading
import time

HOST = "127.0.0.1"
PORT = 8787


def connect_outcome(host: str = HOST, port: int = PORT, timeout: float = 0.3,
                    family: int = socket.AF_INET) -> str:
    """'accepted', 'refused' or 'pending' for one non-blocking connection attempt."""
    with socket.socket(family, socket.SOCK_STREAM) as probe:
        probe.setblocking(False)
        code = probe.connect_ex((host, port))
        if code == 0:
            return "accepted"
        if code != errno.EINPROGRESS:
            return "refused"
        _, writable, _ = select.select([], [probe], [], timeout)
        if not writable:
            return "pending"
        error = probe.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR)
        return "accepted" if error == 0 else "refused"


def wait_for_port(state: str, timeout: float, host: str = HOST, port: int = PORT) -> bool:
    """Waits until a connection attempt has the outcome state ('accepted' or 'refused')."""
    deadline = time.monotonic() + timeout
    while True:
        if connect_outcome(host, port) == state:
            return True
        if time.monotonic() >= deadline:
            return False
        time.sleep(0.02)


def _listening_socket(host: str, port: int, backlog: int, family: int = socket.AF_INET) -> socket.socket:
    sock = socket.socket(family, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    if family == socket.AF_INET6:
        sock.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
    sock.bind((host, port))
    sock.listen(backlog)
    return sock


class TcpListener:
    """A listener on the port. accept=True takes each connection and closes it at once;
    accept=False leaves connections in the kernel's queue, which still completes them."""

    def __init__(self, host: str = HOST, port: int = PORT, accept: bool = True,
                 family: int = socket.AF_INET):
        self.accepted: list[float] = []
        self.accepts = accept
        self._socket = _listening_socket(host, port, 64, family)
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._serve, daemon=True)

    def _serve(self) -> None:
        while not self._stop.is_set():
            readable, _, _ = select.select([self._socket], [], [], 0.05)
            if readable and self.accepts:
                connection, _ = self._socket.accept()
                self.accepted.append(time.monotonic())
                connection.close()

    def __enter__(self) -> "TcpListener":
        self._thread.start()
        return self

    def __exit__(self, *exc) -> None:
        self.stop()

    def stop(self) -> None:
        """Nobody answers on the port from now on; again is harmless."""
        self._stop.set()
        if self._thread.is_alive():
            self._thread.join()
        self._socket.close()


class BackgroundHttpServer:
    """An HTTP server on 127.0.0.1:8787 in a thread of its own, from start() until stop().
    Subclasses name their handler; the handler reaches the subclass as self.server.owner."""

    handler_class: type[http.server.BaseHTTPRequestHandler]
    _server: http.server.ThreadingHTTPServer | None = None
    _thread: threading.Thread | None = None

    def start(self):
        http.server.ThreadingHTTPServer.allow_reuse_address = True
        self._server = http.server.ThreadingHTTPServer((HOST, PORT), self.handler_class)
        self._server.daemon_threads = True
        self._server.owner = self  # type: ignore[attr-defined]
        self._thread = threading.Thread(target=self._server.serve_forever, kwargs={"poll_interval": 0.05},
                                        daemon=True)
        self._thread.start()
        return self

    def stop(self) -> None:
        if self._server is not None:
            self._server.shutdown()
            self._server.server_close()
            self._thread.join()
            self._server = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc) -> None:
        self.stop()


class _StateHandler(http.server.BaseHTTPRequestHandler):
    def do_GET(self) -> None:  # noqa: N802 (http.server's naming)
        server: "HttpStandIn" = self.server.owner  # type: ignore[attr-defined]
        server.requests.append(self.path)
        if self.path == "/state":
            body = json.dumps(server.state).encode()
            content_type = "application/json"
            status = server.state_status
        else:
            body = server.page.encode()
            content_type = "text/html; charset=utf-8"
            status = 200
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Access-Control-Allow-Origin", "*")
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args) -> None:
        pass


class HttpStandIn(BackgroundHttpServer):
    """A small timing server: GET /state answers JSON with a permissive cross-origin header,
    every other path a page."""

    handler_class = _StateHandler

    def __init__(self, state_status: int = 200,
                 page: str = "<!doctype html><title>Zeitnahme</title><h1>Zeitnahme</h1>"):
        self.requests: list[str] = []
        self.state = {"running": True}
        self.state_status = state_status
        self.page = page


class FilteredPort:
    """Makes connection attempts to the port neither accepted nor refused.

    A listener with a backlog of 0 takes one connection into its queue and never accepts it;
    with that queue full the kernel drops every further SYN, so the connecting side keeps
    waiting for its first retransmission (a second away)."""

    def __init__(self, host: str = HOST, port: int = PORT):
        self._listener = _listening_socket(host, port, 0)
        self._filler = socket.create_connection((host, port), timeout=1.0)

    def holds_connections_pending(self) -> bool:
        return connect_outcome(timeout=0.3) == "pending"

    def __enter__(self) -> "FilteredPort":
        return self

    def __exit__(self, *exc) -> None:
        self._filler.close()
        self._listener.close()


class ConnectAttempts:
    """Every TCP connection attempt to the port (a SYN on the loopback), with the time at
    which the kernel saw it, captured from a packet socket. The kernel's time stamps stay
    right however late this process gets to read them."""

    _SO_TIMESTAMPNS = 35
    _ETH_P_IP = 0x0800
    _ETH_HEADER = 14

    def __init__(self, port: int = PORT):
        self.port = port
        self.seen: list[float] = []
        self._socket = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(self._ETH_P_IP))
        self._socket.setsockopt(socket.SOL_SOCKET, self._SO_TIMESTAMPNS, 1)
        self._socket.bind(("lo", self._ETH_P_IP))
        self._socket.settimeout(0.05)
        # Kernel stamps are wall-clock; the tests compare them with monotonic times.
        self._offset = time.time() - time.monotonic()
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)

    def _attempt_time(self, packet: bytes, ancillary, address) -> float | None:
        if address[2] != socket.PACKET_HOST:
            return None  # the loopback shows each packet twice: going out and coming in
        ip = packet[self._ETH_HEADER:]
        if len(ip) < 20 or ip[0] >> 4 != 4 or ip[9] != socket.IPPROTO_TCP:
            return None
        tcp = ip[(ip[0] & 0x0F) * 4:]
        if len(tcp) < 14 or int.from_bytes(tcp[2:4], "big") != self.port:
            return None
        flags = tcp[13]
        if not flags & 0x02 or flags & 0x10:
            return None  # not a SYN, or the SYN-ACK of an answer
        for level, kind, data in ancillary:
            if level == socket.SOL_SOCKET and kind == self._SO_TIMESTAMPNS:
                seconds, nanoseconds = struct.unpack("qq", data[:16])
                return seconds + nanoseconds / 1e9 - self._offset
        return time.monotonic()

    def _run(self) -> None:
        while not self._stop.is_set():
            try:
                packet, ancillary, _, address = self._socket.recvmsg(
                    65535, socket.CMSG_SPACE(16))
            except socket.timeout:
                continue
            when = self._attempt_time(packet, ancillary, address)
            if when is not None:
                self.seen.append(when)

    def __enter__(self) -> "ConnectAttempts":
        self._thread.start()
        return self

    def __exit__(self, *exc) -> None:
        # Let packets already stamped by the kernel be read.
        time.sleep(0.1)
        self._stop.set()
        self._thread.join()
        self._socket.close()

    def times(self, after: float = float("-inf"), before: float = float("inf")) -> list[float]:
        return sorted(when for when in self.seen if after < when < before)
