"""A fake of the Chromium driver, for the stand-in WebView2 runtime's half of their protocol
(docs/webview2-stand-in.md, "Chromium behind the stand-in"): it listens on loopback, takes the
stand-in's connections, keeps every op they send, and sends the events a test names. One JSON
object a line; a message with "bytes": N is followed by N raw bytes."""

from __future__ import annotations

import json
import socket
import threading
import time
from dataclasses import dataclass, field
from typing import Callable


@dataclass
class Op:
    fields: dict
    body: bytes = b""
    connection: int = 0

    def __getitem__(self, key: str):
        return self.fields[key]

    def get(self, key: str, default=None):
        return self.fields.get(key, default)


@dataclass
class _Connection:
    number: int
    socket: socket.socket
    sending: threading.Lock = field(default_factory=threading.Lock)


class FakeDriver:
    def __init__(self) -> None:
        self._server = socket.create_server(("127.0.0.1", 0))
        self.port = self._server.getsockname()[1]
        self._ops: list[Op] = []
        self._connections: list[_Connection] = []
        self._changed = threading.Condition()
        self._closed = False
        threading.Thread(target=self._accept, daemon=True).start()

    @property
    def mode(self) -> str:
        """The stand-in's mode line that points it at this driver."""
        return f"chromium 127.0.0.1:{self.port}"

    def ops(self) -> list[Op]:
        with self._changed:
            return list(self._ops)

    def wait_for(self, op: str, timeout: float = 30.0, after: int = 0,
                 where: Callable[[Op], bool] = lambda _: True, process=None) -> Op:
        """The first op of that name from index `after` on that `where` accepts. process, a
        Popen, ends the wait at once when it has ended."""
        deadline = time.monotonic() + timeout
        with self._changed:
            while True:
                found = next((o for o in self._ops[after:] if o.get("op") == op and where(o)),
                             None)
                if found is not None:
                    return found
                ended = process is not None and process.poll() is not None
                if ended or time.monotonic() >= deadline:
                    seen = [o.fields for o in self._ops[-12:]]
                    raise AssertionError(
                        f"no op {op!r} as expected within {timeout} s"
                        + (f" (the program ended with {process.returncode})" if ended else "")
                        + f"; the last ops: {seen}")
                self._changed.wait(0.1)

    def send(self, event: dict, body: bytes | None = None, connection: int | None = None) -> None:
        """Sends the event on the latest connection (or the one numbered), its bytes after it."""
        if body is not None:
            event = {**event, "bytes": len(body)}
        with self._changed:
            link = self._connections[-1] if connection is None else self._connections[connection]
        line = json.dumps(event).encode() + b"\n"
        with link.sending:
            link.socket.sendall(line + (body or b""))

    def drop(self) -> None:
        """Closes the latest connection, as a driver whose Chromium went away."""
        with self._changed:
            link = self._connections[-1]
        link.socket.shutdown(socket.SHUT_RDWR)
        link.socket.close()

    @property
    def connections(self) -> int:
        with self._changed:
            return len(self._connections)

    def close(self) -> None:
        self._closed = True
        self._server.close()
        with self._changed:
            for link in self._connections:
                try:
                    link.socket.close()
                except OSError:
                    pass

    def _accept(self) -> None:
        while not self._closed:
            try:
                accepted, _ = self._server.accept()
            except OSError:
                return
            with self._changed:
                link = _Connection(len(self._connections), accepted)
                self._connections.append(link)
            threading.Thread(target=self._read, args=(link,), daemon=True).start()

    def _read(self, link: _Connection) -> None:
        reader = link.socket.makefile("rb")
        try:
            while True:
                line = reader.readline()
                if not line:
                    return
                fields = json.loads(line)
                body = reader.read(fields["bytes"]) if "bytes" in fields else b""
                with self._changed:
                    self._ops.append(Op(fields, body, link.number))
                    self._changed.notify_all()
        except (OSError, ValueError):
            return
