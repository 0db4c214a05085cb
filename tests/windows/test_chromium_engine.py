"""The Chromium driver behind the stand-in runtime, from the DLL's side of its wire: a small
program of the test's own plays what zelvarion.exe asks through the DLL, and checks that Chromium,
with its own rules, does what WebView2 would (the program's Wine tests then run the real thing)."""

from __future__ import annotations

import json
import socket
import sys
import time
from pathlib import Path
from typing import Callable

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))

from conftest import chromium_driver_with  # noqa: E402
from everyday_timing_server import EXPORT_NAME, EverydayTimingServer  # noqa: E402
from zelvarion_testing import gui  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
START_PAGE = (ROOT / "dist" / "index.html").read_bytes()
APP = "https://kovra.localhost"
TIMING_PAGE = "http://localhost:8787/"
TIMEOUT = 60.0
CANNOT_CONNECT = 12  # COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT
CONNECTION_ABORTED = 9  # COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED
# COREWEBVIEW2_PERMISSION_KIND_LOOPBACK_NETWORK (src/platform/webview2/webview2_permission_kinds.h)
LOOPBACK_NETWORK = 15
FETCH_STATE = ("window.outcome = null; fetch('http://localhost:8787/state')"
               ".then(() => 'reached', error => 'refused: ' + error.name)"
               ".then(text => { window.outcome = text; })")


class Program:
    """The DLL's end of the wire, with the program's answers: the app origin's pages from
    `pages` (one given as None is held until the test answers it with `answer_held`), every
    permission request answered `permission` (None: left for the test)."""

    def __init__(self, port: int, pages: dict[str, bytes], permission: str | None):
        self.socket = socket.create_connection(("127.0.0.1", port))
        self.reader = self.socket.makefile("rb")
        self.pages = pages
        self.permission = permission
        self.seen: list[dict] = []
        # Messages that came while the test waited for another one, in order.
        self.unread: list[dict] = []
        self.last_frame: tuple[int, int, bytes] | None = None
        self.ids = iter(range(1, 1 << 30))
        self.held: dict[str, int] = {}
        self.send({"op": "hello"})

    def send(self, message: dict, payload: bytes = b"") -> None:
        if payload:
            message["bytes"] = len(payload)
        self.socket.sendall(json.dumps(message).encode() + b"\n" + payload)

    def _next(self) -> dict:
        line = self.reader.readline()
        assert line, "the driver closed the connection"
        message = json.loads(line)
        payload = self.reader.read(message["bytes"]) if message.get("bytes") else b""
        if message["event"] == "frame-image":
            self.last_frame = (message["width"], message["height"], payload)
        elif message["event"] == "request":
            path = message["url"].removeprefix(APP)
            if path in self.pages and self.pages[path] is None:
                self.held[path] = message["id"]
            elif path in self.pages:
                self.send({"op": "response", "id": message["id"], "status": 200, "reason": "OK",
                           "headers": "Content-Type: text/html; charset=utf-8"},
                          self.pages[path])
            else:
                self.send({"op": "response", "id": message["id"], "status": 404,
                           "reason": "Not Found", "headers": ""})
        elif message["event"] == "permission" and self.permission is not None:
            self.send({"op": "permission", "id": message["id"], "state": self.permission})
        self.seen.append(message)
        return message

    def wait(self, wanted: Callable[[dict], bool], what: str, timeout: float = TIMEOUT) -> dict:
        for message in self.unread:
            if wanted(message):
                self.unread.remove(message)
                return message
        self.socket.settimeout(timeout)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            message = self._next()
            if wanted(message):
                return message
            if message["event"] != "frame-image":
                self.unread.append(message)
        raise AssertionError(f"{what} did not come within {timeout} s; seen: "
                             f"{[m for m in self.seen if m['event'] != 'frame-image'][-12:]}")

    def event(self, name: str, **fields) -> dict:
        return self.wait(lambda m: m["event"] == name and all(m.get(k) == v
                                                               for k, v in fields.items()),
                         f"{name} {fields}")

    def open(self, url: str) -> None:
        self.send({"op": "view", "view": 1, "width": 640, "height": 480})
        self.send({"op": "navigate", "view": 1, "url": url})

    def run(self, script: str) -> dict:
        return self.event("done", id=self.run_later(script))

    def run_later(self, script: str) -> int:
        number = next(self.ids)
        self.send({"op": "execute-script", "view": 1, "id": number, "script": script})
        return number

    def answer_held(self, path: str, page: bytes) -> None:
        self.send({"op": "response", "id": self.held.pop(path), "status": 200, "reason": "OK",
                   "headers": "Content-Type: text/html; charset=utf-8"}, page)

    def painted(self, colour: tuple[int, int, int]) -> bool:
        if self.last_frame is None:
            return False
        width, height, pixels = self.last_frame
        at = ((height // 10) * width + width // 10) * 4  # a corner, away from the spinner
        blue, green, red = pixels[at:at + 3]
        return all(abs(a - b) <= 2 for a, b in zip((red, green, blue), colour))


@pytest.fixture
def driver(chromium_driver):
    return chromium_driver.port


def test_the_start_page_is_painted_and_hands_over_once_the_program_allows_loopback(
        driver, timing_server):
    program = Program(driver, {"/index.html": START_PAGE}, permission="allow")
    program.open(APP + "/index.html")
    program.event("navigation-starting", url=APP + "/index.html")
    program.event("commit", url=APP + "/index.html")
    program.event("complete", ok=True, http=200)
    # The app origin's fetch of the timing server asks, for loopback.
    program.event("permission", origin=APP, kind=LOOPBACK_NETWORK)
    program.wait(lambda m: program.painted(gui.START_PAGE_BACKGROUND), "the start page painted")
    program.event("commit", url=TIMING_PAGE)
    program.event("complete", ok=True, http=200)
    assert "Zeitnahme" in json.loads(program.run("document.title")["result"])


def test_chromium_keeps_its_own_rule_where_the_program_allows_nothing(driver, timing_server):
    program = Program(driver, {"/index.html": START_PAGE}, permission="default")
    program.open(APP + "/index.html")
    program.event("permission", origin=APP, kind=LOOPBACK_NETWORK)
    # The page's own check, after the answer: still refused.
    program.run(FETCH_STATE)
    text = gui.wait_until(lambda: json.loads(program.run("window.outcome")["result"]),
                          TIMEOUT, "the fetch's outcome")
    assert text == "refused: TypeError"
    assert not any(m["event"] == "commit" and m["url"] == TIMING_PAGE for m in program.seen)


OWN_PAGE = b"<!DOCTYPE html><title>own</title>"


def fetch_outcome(program: Program):
    return json.loads(program.run("window.outcome")["result"])


def test_a_request_to_loopback_waits_for_the_programs_answer(driver, timing_server):
    program = Program(driver, {"/own.html": OWN_PAGE}, permission=None)
    program.open(APP + "/own.html")
    program.event("complete", ok=True)
    program.run(FETCH_STATE)
    asked = program.event("permission", origin=APP, kind=LOOPBACK_NETWORK)
    # Asked before it was sent: the request neither reached the server nor was refused.
    assert fetch_outcome(program) is None
    program.send({"op": "permission", "id": asked["id"], "state": "allow"})
    assert gui.wait_until(lambda: fetch_outcome(program), TIMEOUT, "the outcome") == "reached"


def test_a_stored_grant_lets_the_request_through_without_a_question(driver, timing_server):
    program = Program(driver, {"/own.html": OWN_PAGE}, permission="deny")
    program.send({"op": "set-permission", "id": 7, "origin": APP, "kind": LOOPBACK_NETWORK,
                  "state": "allow"})
    program.event("done", id=7)
    program.open(APP + "/own.html")
    program.event("complete", ok=True)
    program.run(FETCH_STATE)
    assert gui.wait_until(lambda: fetch_outcome(program), TIMEOUT, "the outcome") == "reached"
    assert not any(m["event"] == "permission" for m in program.seen), program.seen


def test_the_page_channel_and_scripts_behave_as_webview2s(driver, timing_server):
    page = b"""<!DOCTYPE html><title>own</title><script>
        window.chrome.webview.addEventListener("message",
            (event) => window.chrome.webview.postMessage({echo: event.data}));
    </script>"""
    program = Program(driver, {"/own.html": page, "/second.html": b"<title>second</title>"},
                      permission="allow")
    program.open(APP + "/own.html")
    program.event("complete", ok=True)
    # A script's value as JSON, undefined as null.
    assert json.loads(program.run("({a: [1, 'ü']})")["result"]) == {"a": [1, "ü"]}
    assert program.run("undefined")["result"] == "null"
    # What the host posts reaches the page's listener; what the page posts comes with its
    # document as the sender, the value as JSON.
    program.send({"op": "post-message", "view": 1, "json": '{"n": 7}'})
    message = program.event("message")
    assert message["source"] == APP + "/own.html"
    assert json.loads(message["json"]) == {"echo": {"n": 7}}
    assert message["frame"] is False
    program.run("window.chrome.webview.postMessage('text')")
    assert program.event("message")["json"] == '"text"'
    # window.close() asks the host, and the page stays; twice at once, it asks once.
    program.run("window.close(); window.close()")
    program.event("close-requested", view=1)
    assert json.loads(program.run("document.title")["result"]) == "own"
    program.run("window.close()")
    program.event("close-requested", view=1)
    assert sum(m["event"] == "close-requested" for m in program.seen) == 2
    # With a second document in its history, the page may no longer close its window.
    program.run("location.href = '/second.html'")
    program.event("complete", ok=True, http=200)
    program.run("window.close()")
    assert json.loads(program.run("history.length")["result"]) > 1
    assert sum(m["event"] == "close-requested" for m in program.seen) == 2


def test_a_script_sent_during_a_navigation_runs_in_the_next_document(driver):
    program = Program(driver, {"/first.html": b"<title>first</title>", "/next.html": None},
                      permission="default")
    program.open(APP + "/first.html")
    program.event("complete", ok=True)
    program.send({"op": "navigate", "view": 1, "url": APP + "/next.html"})
    program.event("navigation-starting", url=APP + "/next.html")
    program.wait(lambda m: m["event"] == "request" and m["url"] == APP + "/next.html",
                 "the request of the next document")
    # Sent while the next document's answer is held: the first document is still shown.
    script = program.run_later("location.href")
    program.answer_held("/next.html", b"<title>next</title>")
    program.event("commit", url=APP + "/next.html")
    done = program.event("done", id=script)
    assert json.loads(done["result"]) == APP + "/next.html"
    committed = next(at for at, m in enumerate(program.seen)
                     if m["event"] == "commit" and m["url"] == APP + "/next.html")
    assert committed < program.seen.index(done), "it ran before the next document committed"
    # Once the document stands, a script runs in it at once.
    assert json.loads(program.run("document.title")["result"]) == "next"


def test_a_timing_page_that_cannot_be_reached_completes_as_failed(driver):
    program = Program(driver, {}, permission="default")
    program.open(TIMING_PAGE)
    program.event("navigation-starting", url=TIMING_PAGE)
    program.event("complete", ok=False, status=CANNOT_CONNECT, http=0)
    # WebView2 commits its error page first, under the failed address.
    commits = [m for m in program.seen if m["event"] == "commit"]
    assert commits == [{"event": "commit", "view": 1, "url": TIMING_PAGE, "error": True}]
    assert program.seen.index(commits[0]) < next(
        at for at, m in enumerate(program.seen) if m["event"] == "complete")


EXPORT_CSV = "Platz;Startnummer;Zeit\n1;17;00:41:07\n"
EXPORT_PAGE = b"""<!DOCTYPE html><title>export</title><a id="export" download="ergebnisse.csv"
    >Export</a><script>
    document.getElementById("export").href = URL.createObjectURL(
        new Blob([%s], {type: "text/csv"}));
</script>""" % json.dumps(EXPORT_CSV).encode()


def test_a_download_lands_in_the_folder_given_and_stays_there(tmp_path):
    # The user's Downloads folder, as run-windows gives it, with a file of the same name.
    folder = tmp_path / "Downloads"
    folder.mkdir()
    (folder / "ergebnisse.csv").write_text("from before")
    with chromium_driver_with("--downloads", str(folder)) as driver:
        program = Program(driver.port, {"/export.html": EXPORT_PAGE}, permission="default")
        program.open(APP + "/export.html")
        program.event("complete", ok=True)
        program.run("document.getElementById('export').click()")
        started = program.event("download")
        assert (started["name"], started["file"]) == ("ergebnisse.csv", "ergebnisse (1).csv")
        program.event("download-progress", id=started["id"], state="completed")
    # The driver ended: what it saved is the user's, and what was there is untouched.
    assert {file.name: file.read_text() for file in folder.iterdir()} == {
        "ergebnisse.csv": "from before", "ergebnisse (1).csv": EXPORT_CSV}


def test_a_link_whose_answer_is_a_download_completes_as_failed_and_the_page_stays(driver):
    with EverydayTimingServer():
        program = Program(driver, {}, permission="default")
        program.open(TIMING_PAGE)
        program.event("complete", ok=True)
        program.run("document.getElementById('export').click()")
        export = TIMING_PAGE + "export.csv"
        program.event("navigation-starting", url=export)
        # As WebView2 users see it: failed, no HTTP status, the connection aborted; then the
        # download, and no error page, the page having stayed.
        program.event("complete", ok=False, status=CONNECTION_ABORTED, http=0)
        program.wait(lambda m: m["event"] == "download" and m["url"] == export
                     and m["name"] == EXPORT_NAME, "the download")
        assert [m for m in program.seen if m["event"] == "commit" and m.get("error")] == []
        assert json.loads(program.run("location.href")["result"]) == TIMING_PAGE
