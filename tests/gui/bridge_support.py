"""Shared pieces of the bridge tests: the test-pages build of the program, a stand-in timing
server that serves the remote test page and collects what the pages report, and the search for
the invoke key in the memory of the running shell."""

from __future__ import annotations

import http.server
import json
import os
import re
import subprocess
import threading
import time
import urllib.parse
from dataclasses import dataclass, field
from pathlib import Path

from zelvarion_testing import net
from zelvarion_testing.program import Workspace

PAGES = Path(__file__).resolve().parent / "pages"
BINARY_VARIABLE = "ZELVARION_TEST_PAGES_BINARY"
DEFAULT_BINARY = Path(__file__).resolve().parents[2] / "build-bt" / "src" / "zelvarion-test-pages"

MISSING_KEY_LINE = "received ipc message without a __KOVRA_INVOKE_KEY__"
SERVER_URL = "http://localhost:8787/"

# The characters of Z85, the form of the invoke key: 20 of them for 16 random bytes.
Z85 = rb"0-9A-Za-z.\-:+=^!/*?&<>()\[\]{}@%$#"
# The key as it stands in the injected script, JSON-escaped once or not at all.
KEY_IN_SCRIPT = re.compile(rb'__KOVRA_INVOKE_KEY__\\*"\s*:\s*\\*"([' + Z85 + rb']{20})\\*"')


@dataclass
class PageScenario:
    """What one run of a scenario's pages reported to the server, and why it ended early."""

    reports: dict = field(default_factory=dict)
    stderr: str = ""
    problem: str | None = None

    def report(self, name: str):
        """The page's report name; fails the test (not an error) when it is missing or says the
        page failed."""
        import pytest

        if name not in self.reports:
            pytest.fail(f"no report {name!r}: {self.problem or 'the run ended without it'}\n"
                        f"--- standard error ---\n{self.stderr}", pytrace=False)
        value = self.reports[name]
        if isinstance(value, dict) and "failure" in value:
            pytest.fail(f"the page failed in {name!r}: {value['failure']}", pytrace=False)
        return value


def test_pages_workspace() -> Workspace:
    """A workspace for the test-pages binary, once port 8787 is free; fails the test (not an
    error) when either is missing."""
    import pytest

    try:
        binary = test_pages_binary()
    except RuntimeError as error:
        pytest.fail(str(error), pytrace=False)
    if not net.wait_for_port("refused", timeout=3.0):
        pytest.fail("127.0.0.1:8787 still answers: a server of an earlier test was left running", pytrace=False)
    return Workspace(binary)


def test_pages_binary() -> Path:
    path = Path(os.environ.get(BINARY_VARIABLE) or DEFAULT_BINARY)
    if not os.access(path, os.X_OK):
        raise RuntimeError(f"{BINARY_VARIABLE} must name the built zelvarion-test-pages binary; "
                           f"{path} is not an executable file")
    return path


# -- the desktop's default handler -----------------------------------------------------------
def record_program(path: Path, record: Path) -> None:
    """A program at path that appends each argument it gets, one a line, to record."""
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(f"#!/bin/sh\nprintf '%s\\n' \"$@\" >> {record}\n")
    path.chmod(0o755)


def record_default_handler(root: Path, env: dict, schemes: list[str]) -> Path:
    """Makes a recording program the desktop's default handler of the schemes' links (through
    the XDG data and config folders of env, as GIO reads them); returns the file it writes."""
    record = root / "records" / "default.txt"
    record.parent.mkdir(parents=True, exist_ok=True)
    program = root / "tools" / "record-default"
    record_program(program, record)
    applications = Path(env["XDG_DATA_HOME"]) / "applications"
    applications.mkdir(parents=True, exist_ok=True)
    types = [f"x-scheme-handler/{scheme}" for scheme in schemes]
    (applications / "zelvarion-test-links.desktop").write_text(
        "[Desktop Entry]\nType=Application\nName=Links recorder\n"
        f"Exec={program} %u\nMimeType={';'.join(types)};\n")
    (Path(env["XDG_CONFIG_HOME"]) / "mimeapps.list").write_text(
        "[Default Applications]\n" + "".join(f"{kind}=zelvarion-test-links.desktop\n" for kind in types))
    return record


def lines_of(path: Path) -> list[str]:
    return path.read_text().splitlines() if path.exists() else []


# -- expected texts --------------------------------------------------------------------------
def scope_refusal(url: str) -> re.Pattern:
    """The scope refusal for the main window at url; the documentation reference after
    "See " is free, but must be there."""
    return re.compile(re.escape(f"Scope not defined for window `main` and URL `{url}`. See ") + r"\S.*",
                      re.DOTALL)


def allowlist_refusal(name: str) -> re.Pattern:
    return re.compile(re.escape(f"'{name}' not in the allowlist (") + r"[^()]+\)")


def module_not_enabled(module: str) -> str:
    return f"The `{module}` module is not enabled. You must enable one of its APIs in the allowlist."


BAD_EVENT_NAME = "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."
BAD_EVENT_LABEL = "Window label must include only alphanumeric characters, `-`, `/`, `:` and `_`."


def matches(expected, actual) -> bool:
    if isinstance(expected, re.Pattern):
        return isinstance(actual, str) and expected.fullmatch(actual) is not None
    return type(expected) is type(actual) and expected == actual


# -- the invoke key in the shell's memory ----------------------------------------------------
# The same in UTF-16LE, as the web engine may hold a script that is not all Latin-1.
_KEY_UTF16 = re.compile(rb"_\x00_\x00K\x00O\x00V\x00R\x00A\x00_\x00I\x00N\x00V\x00O\x00K\x00E\x00_\x00K\x00E\x00Y\x00"
                        rb"_\x00_\x00(?:\\\x00)*\"\x00:\x00(?:\\\x00)*\"\x00((?:[" + Z85 + rb"]\x00){20})(?:\\\x00)*\"\x00")
PAGE_SIZE = os.sysconf("SC_PAGE_SIZE")
# Regions larger than this are read page by page where pages are present: the web engine
# reserves tens of gigabytes it never touches.
WHOLE_REGION_LIMIT = 64 << 20


def _present_runs(pagemap, start: int, end: int):
    """The address ranges of present (or swapped) pages between start and end."""
    step = 1 << 16
    first = start // PAGE_SIZE
    count = (end - start) // PAGE_SIZE
    for offset in range(0, count, step):
        pagemap.seek((first + offset) * 8)
        data = pagemap.read(min(step, count - offset) * 8)
        # Bits 63 (present) and 62 (swapped) sit in the last byte of each little-endian entry.
        flags = data[7::8]
        for run in re.finditer(rb"[\x40-\xff]+", flags):
            yield (start + (offset + run.start()) * PAGE_SIZE, start + (offset + run.end()) * PAGE_SIZE)


def invoke_key_candidates(pid: int) -> list[str]:
    """Every value that stands as the key field of a script or message in the writable memory
    of the process: the injected script holds the real key. The test owns the process, so it
    may read its memory; page script has no such way."""
    found: set[str] = set()
    chunk = 8 << 20
    overlap = 256
    with open(f"/proc/{pid}/maps") as maps, open(f"/proc/{pid}/mem", "rb", buffering=0) as memory, \
            open(f"/proc/{pid}/pagemap", "rb", buffering=0) as pagemap:
        for line in maps:
            fields = line.split()
            if not fields[1].startswith("rw"):
                continue
            name = fields[5] if len(fields) > 5 else ""
            if name.startswith("/dev/") or name in ("[vvar]", "[vsyscall]"):
                continue
            start, end = (int(part, 16) for part in fields[0].split("-"))
            runs = [(start, end)] if end - start <= WHOLE_REGION_LIMIT else _present_runs(pagemap, start, end)
            for run_start, run_end in runs:
                at = run_start
                while at < run_end:
                    try:
                        memory.seek(at)
                        data = memory.read(min(chunk + overlap, run_end - at))
                    except (OSError, OverflowError, ValueError):
                        break
                    found.update(m.group(1).decode() for m in KEY_IN_SCRIPT.finditer(data))
                    found.update(m.group(1).decode("utf-16-le") for m in _KEY_UTF16.finditer(data))
                    at += chunk
    return sorted(found)


# -- the stand-in timing server --------------------------------------------------------------
class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def _send(self, status: int, body: bytes, kind: str) -> None:
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        # The own page at kovra://localhost reads these answers across origins.
        self.send_header("Access-Control-Allow-Origin", "*")
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self) -> None:  # noqa: N802 (http.server's naming)
        server: BridgeServer = self.server.owner  # type: ignore[attr-defined]
        route = urllib.parse.urlsplit(self.path).path
        server.note(self.path)
        if route == "/state":
            self._send(200, b'{"running":true}', "application/json")
        elif route == "/":
            self._send(200, (PAGES / server.root_page).read_bytes(), "text/html; charset=utf-8")
        elif route == "/frame.html":
            self._send(200, (PAGES / "frame.html").read_bytes(), "text/html; charset=utf-8")
        elif route == "/stderr":
            self._send(200, server.stderr_text().encode(), "text/plain; charset=utf-8")
        elif route == "/key":
            self._send(200, json.dumps(server.key_candidates()).encode(), "application/json")
        elif route == "/plan":
            self._send(200, json.dumps(server.plan).encode(), "application/json")
        else:
            self._send(404, b"not here", "text/plain")

    def do_POST(self) -> None:  # noqa: N802
        server: BridgeServer = self.server.owner  # type: ignore[attr-defined]
        route = urllib.parse.urlsplit(self.path).path
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        if route.startswith("/report/"):
            server.take_report(urllib.parse.unquote(route[len("/report/"):]), body)
            self._send(200, b"{}", "application/json")
        else:
            self._send(404, b"not here", "text/plain")

    def log_message(self, *args) -> None:
        pass


class BridgeServer(net.BackgroundHttpServer):
    """Listens on 127.0.0.1:8787: /state answers 200, / is the remote test page (root_page, a
    page of tests/gui/pages), /frame.html the frame page; /stderr gives the shell's standard
    error so far, /key the key candidates found in the shell's memory and /plan what the test
    asks of its pages (plan); pages POST their findings to /report/<name>."""

    handler_class = _Handler

    def __init__(self, root_page: str = "remote.html", plan: object = None) -> None:
        self.root_page = root_page
        self.plan = plan
        self.reports: dict[str, object] = {}
        self.paths: list[str] = []
        self.stderr_path: Path | None = None
        self.shell_pid: int | None = None
        self.candidates: list[str] | None = None
        self._lock = threading.Lock()
        self._scan_lock = threading.Lock()
        self._arrived = threading.Condition(self._lock)

    def note(self, path: str) -> None:
        with self._lock:
            self.paths.append(path)

    def stderr_text(self) -> str:
        return self.stderr_path.read_text(errors="replace") if self.stderr_path else ""

    def key_candidates(self) -> list[str]:
        with self._scan_lock:
            if self.candidates is None:
                self.candidates = invoke_key_candidates(self.shell_pid) if self.shell_pid else []
            return self.candidates

    def take_report(self, name: str, body: bytes) -> None:
        try:
            value = json.loads(body)
        except ValueError:
            value = {"unreadable report": body.decode(errors="replace")}
        with self._lock:
            self.reports[name] = value
            self._arrived.notify_all()

    def wait_for_report(self, name: str, timeout: float) -> object:
        deadline = time.monotonic() + timeout
        with self._lock:
            while name not in self.reports:
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    raise AssertionError(f"the page did not report {name!r} within {timeout} s; "
                                         f"reports so far: {sorted(self.reports)}; requests: {self.paths}")
                self._arrived.wait(remaining)
            return self.reports[name]


def click_at(x: float, y: float) -> None:
    """A real click with the left button, as from the mouse (XTEST)."""
    subprocess.run(["xdotool", "mousemove", "--sync", str(int(x)), str(int(y)), "click", "1"],
                   check=True, capture_output=True, timeout=30)
