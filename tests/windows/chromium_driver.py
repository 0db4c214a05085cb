"""The engine behind the stand-in WebView2 runtime: one headless Chromium (Debian's), driven
over the DevTools protocol, for the program under Wine. The stand-in DLL connects over loopback
and says what the program asked of its web views (navigate, add a script, run a script, answer a
request, ...); this driver does it in Chromium and tells the DLL what the engine did, as the
runtime's events (navigation, the app origin's requests, posted messages, permission requests,
the page's pictures). The wire protocol is in docs/webview2-stand-in.md.

Chromium keeps its own rules: the driver grants nothing by itself. Where WebView2 asks the host
(a Local Network Access permission, a new window, the page's window.close()), the driver asks the
program through the DLL and carries out its answer.

Run it as `python3 chromium_driver.py [--port N]`; it prints "listening 127.0.0.1:<port>" once it
accepts the DLL, then "control 127.0.0.1:<port>": there a test may run a script in a program's
page as DevTools would ({"script": S} in, {"result": value} or {"error": text} out, one JSON
line each, promises awaited), crash the page's renderer ({"action": "crash-renderer"}), end
the browser ({"action": "end-browser"}), read the files Chromium downloaded ({"action":
"downloads"}: each finished file's name and text) or add a script for every later document of
the view, before its own ({"action": "add-script", "script": S}); the latest program and its latest view are meant unless
"view" names one. It ends with Ctrl+C, or when
its standard input closes (--until-stdin-closes). Downloads are saved into a temporary folder of
each program's, unless --downloads names the folder (the user's Downloads folder, where the
stand-in says they are); nothing of the driver's is left in the temporary folder."""

from __future__ import annotations

import argparse
import base64
import io
import itertools
import json
import os
import queue
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
from dataclasses import dataclass, field
from typing import Any, Callable

from PIL import Image

CHROMIUM = shutil.which("chromium") or "/usr/bin/chromium"
APP_ORIGIN_PATTERN = "https://kovra.localhost/*"

# COREWEBVIEW2_WEB_RESOURCE_CONTEXT by the DevTools resource type of a request.
RESOURCE_CONTEXTS = {
    "Document": 1, "Stylesheet": 2, "Image": 3, "Media": 4, "Font": 5, "Script": 6,
    "XHR": 7, "Fetch": 8, "TextTrack": 9, "EventSource": 10, "WebSocket": 11, "Manifest": 12,
    "SignedExchange": 13, "Ping": 14, "CSPViolationReport": 15,
}
RESOURCE_CONTEXT_OTHER = 16
SOURCE_KIND_DOCUMENT = 1

# COREWEBVIEW2_WEB_ERROR_STATUS by Chromium's net error.
WEB_ERRORS = {
    "net::ERR_CONNECTION_REFUSED": 12, "net::ERR_ADDRESS_UNREACHABLE": 6,
    "net::ERR_NAME_NOT_RESOLVED": 13, "net::ERR_TIMED_OUT": 7,
    "net::ERR_CONNECTION_TIMED_OUT": 7, "net::ERR_CONNECTION_RESET": 10,
    "net::ERR_CONNECTION_ABORTED": 9, "net::ERR_CONNECTION_CLOSED": 11,
    "net::ERR_EMPTY_RESPONSE": 11, "net::ERR_ABORTED": 14,
    "net::ERR_INVALID_RESPONSE": 8, "net::ERR_TOO_MANY_REDIRECTS": 15,
    "net::ERR_INTERNET_DISCONNECTED": 11,
}
WEB_ERROR_UNKNOWN = 0
WEB_ERROR_CONNECTION_ABORTED = 9
WEB_ERROR_OPERATION_CANCELED = 14
PROCESS_FAILED_RENDER_PROCESS_EXITED = 1
# COREWEBVIEW2_PERMISSION_KIND_LOCAL_NETWORK and _LOOPBACK_NETWORK, as SDK 1.0.4402.50 names
# them (src/platform/webview2/webview2_permission_kinds.h), by Chromium's permission names.
PERMISSION_KINDS = {"local-network": 14, "loopback-network": 15}
LOOPBACK_HOSTS = ("localhost", "127.", "[::1]")
LOCAL_HOSTS = ("10.", "192.168.", "169.254.")
# The requests Local Network Access looks at, paused before they are sent: every host name but
# localhost resolves to nothing here, so the rest of the local network is reached by address.
LOCAL_NETWORK_PATTERNS = [f"*://{host}*" for host in LOOPBACK_HOSTS + LOCAL_HOSTS]

# What every document gets before the program's own scripts: WebView2's page-side channel,
# played on two bindings of the driver's (their names are taken off the page at once). A
# message's value goes as JSON, as the runtime serializes it; window.close() asks the host.
CHANNEL_SHIM = r"""
(() => {
  const post = globalThis.%(post)s, close = globalThis.%(close)s;
  delete globalThis.%(post)s;
  delete globalThis.%(close)s;
  if (typeof post !== "function") return;
  const target = new EventTarget();
  const webview = {
    postMessage(value) { post(JSON.stringify(value) ?? "null"); },
    postMessageWithAdditionalObjects(value) { post(JSON.stringify(value) ?? "null"); },
    addEventListener: target.addEventListener.bind(target),
    removeEventListener: target.removeEventListener.bind(target),
  };
  Object.defineProperty(globalThis, "%(deliver)s", {
    value: (data) => target.dispatchEvent(new MessageEvent("message", { data })),
  });
  globalThis.chrome = globalThis.chrome || {};
  Object.defineProperty(globalThis.chrome, "webview", { value: webview, enumerable: true });
  // The browser's own rule: a script may close only a window whose history holds one
  // document; and a close while one is under way (in the same turn) is dropped.
  if (window === window.top && typeof close === "function") {
    let closing = false;
    window.close = () => {
      if (history.length > 1 || closing) return;
      closing = true;
      setTimeout(() => { closing = false; });
      close("");
    };
  }
})();
"""


def log(*words: Any) -> None:
    print("chromium-driver:", *words, file=sys.stderr, flush=True)


class DevTools:
    """Chromium with its DevTools protocol on a pipe (fd 3 in, fd 4 out, NUL after each
    message). Answers are handed to the caller's callback; events to on_event. Both run on the
    driver's own thread through `post`."""

    def __init__(self, profile: str, post: Callable[[Callable[[], None]], None],
                 on_event: Callable[[dict], None], extra: list[str]):
        to_chrome_read, self._to_chrome = os.pipe()
        self._from_chrome, from_chrome_write = os.pipe()

        def pipes_as_3_and_4() -> None:
            os.dup2(to_chrome_read, 3)
            os.dup2(from_chrome_write, 4)

        arguments = [
            CHROMIUM, "--headless", "--remote-debugging-pipe", f"--user-data-dir={profile}",
            "--no-first-run", "--no-default-browser-check", "--disable-background-networking",
            "--disable-component-update", "--disable-sync", "--disable-extensions",
            "--disable-gpu", "--hide-scrollbars", "--mute-audio", "--no-sandbox",
            # "The Microsoft Edge popup blocker is disabled for WebView" (IsUserInitiated):
            # a page's window.open without a click reaches NewWindowRequested too.
            "--disable-popup-blocking",
            # Nothing beyond this machine: every name but localhost resolves to nothing.
            "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE localhost",
            *extra, "about:blank",
        ]
        # Its temporary files in the profile, which goes with the session even where Chromium
        # is killed before it cleans up. (A short name: its socket's path there is bounded.)
        temporary = os.path.join(profile, "t")
        os.makedirs(temporary, exist_ok=True)
        # A group of its own, so that its helpers end with it.
        self.process = subprocess.Popen(arguments, preexec_fn=pipes_as_3_and_4,
                                        close_fds=False, start_new_session=True, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        env={**os.environ, "TMPDIR": temporary})
        os.close(to_chrome_read)
        os.close(from_chrome_write)
        self._post = post
        self._on_event = on_event
        self._ids = itertools.count(1)
        self._waiting: dict[int, Callable[[dict], None]] = {}
        self._lock = threading.Lock()
        self.ended = threading.Event()
        threading.Thread(target=self._read, daemon=True).start()

    def send(self, method: str, params: dict | None = None, session: str | None = None,
             then: Callable[[dict], None] | None = None) -> None:
        message: dict[str, Any] = {"id": next(self._ids), "method": method,
                                   "params": params or {}}
        if session:
            message["sessionId"] = session
        with self._lock:
            if then:
                self._waiting[message["id"]] = then
            try:
                os.write(self._to_chrome, json.dumps(message).encode() + b"\0")
            except OSError:
                pass  # Chromium is gone; `ended` tells

    def _read(self) -> None:
        pending = b""
        while True:
            try:
                chunk = os.read(self._from_chrome, 1 << 20)
            except OSError:
                chunk = b""
            if not chunk:
                break
            pending += chunk
            *messages, pending = pending.split(b"\0")
            for raw in messages:
                message = json.loads(raw)
                if "id" in message:
                    with self._lock:
                        then = self._waiting.pop(message["id"], None)
                    if then:
                        self._post(lambda then=then, message=message: then(message))
                else:
                    self._post(lambda message=message: self._on_event(message))
        self.ended.set()

    def end(self) -> None:
        try:
            self.send("Browser.close")
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            pass
        self.kill()

    def kill(self) -> None:
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.process.wait()


class Link:
    """The stand-in DLL's connection: JSON lines, each followed by its "bytes" raw bytes."""

    def __init__(self, connection: socket.socket):
        self.connection = connection
        self._reader = connection.makefile("rb")
        self._lock = threading.Lock()

    def read(self) -> tuple[dict, bytes] | None:
        """The next message, or None once the program is gone."""
        try:
            line = self._reader.readline()
            if not line:
                return None
            message = json.loads(line)
            payload = self._reader.read(message["bytes"]) if message.get("bytes") else b""
        except OSError:
            return None
        return message, payload

    def write(self, message: dict, payload: bytes = b"") -> None:
        if payload:
            message = {**message, "bytes": len(payload)}
        data = json.dumps(message, ensure_ascii=False).encode() + b"\n" + payload
        with self._lock:
            try:
                self.connection.sendall(data)
            except OSError:
                pass  # the program is gone; its reader ends the session


@dataclass
class View:
    number: int
    target: str = ""
    session: str = ""
    width: int = 0
    height: int = 0
    main_frame: str = ""
    frame_urls: dict[str, str] = field(default_factory=dict)
    context_frames: dict[int, str] = field(default_factory=dict)
    # The main frame's navigation under way: its loader, HTTP status, and whether it was told.
    loader: str = ""
    navigation_url: str = ""
    http_status: int = 0
    committed: bool = True
    completed: bool = True
    # Origins and permissions the program was asked about for this document, so a page that
    # polls asks once: the requests held until its answer, or None once it answered.
    asked: dict[tuple[str, str], list[str] | None] = field(default_factory=dict)
    request_urls: dict[str, str] = field(default_factory=dict)
    closed: bool = False
    ready: bool = False
    # Whether a document of the program's has committed: the target's own about:blank is no
    # entry of the web view's history, which begins with its first page.
    has_history: bool = False
    waiting: list[tuple[dict, bytes]] = field(default_factory=list)
    # ExecuteScript calls made while the main frame's navigation has not committed yet.
    held_scripts: list[dict] = field(default_factory=list)
    # The first document's completion and held scripts wait until its history is begun, so
    # that the program's scripts find the history the runtime's would.
    held_complete: dict | None = None
    beginning_history: bool = False


class Session:
    """One program (one DLL connection) with its own Chromium and temporary profile."""

    def __init__(self, link: Link, extra: list[str], downloads: str | None = None):
        self.link = link
        self.tasks: queue.Queue[Callable[[], None] | None] = queue.Queue()
        self.profile = tempfile.mkdtemp(prefix="zelvarion-chromium-")
        suffix = os.urandom(6).hex()
        self.names = {"post": f"__wv2post_{suffix}", "close": f"__wv2close_{suffix}",
                      "deliver": f"__wv2deliver_{suffix}"}
        self.views: dict[int, View] = {}
        self.by_session: dict[str, View] = {}
        self.requests: dict[int, tuple[View, str]] = {}
        self.permissions: dict[int, tuple[View, str, str]] = {}
        # What the program stored in the profile (SetPermissionState), by origin and permission:
        # a request it covers raises no question.
        self.stored: dict[tuple[str, str], str] = {}
        self.counter = itertools.count(1)
        self.running = False
        self.devtools = DevTools(self.profile, self.tasks.put, self.on_devtools, extra)
        # WebView2 saves downloads by itself, into the user's Downloads folder under the name
        # the server or page gave, or the next free "name (1).ext", and tells the host
        # (DownloadStarting). Chromium saves into a folder of the session's under its own
        # names and reports each download; the driver hands it on and gives the finished file
        # the runtime's name, which Chromium's DevTools downloads do not (they overwrite).
        self.own_downloads = downloads is None
        self.downloads = downloads or tempfile.mkdtemp(prefix="zelvarion-downloads-")
        self.download_numbers: dict[str, int] = {}
        self.download_names: dict[str, str] = {}
        self.finished_downloads: dict[int, str] = {}
        self.devtools.send("Browser.setDownloadBehavior", {
            "behavior": "allowAndName", "downloadPath": self.downloads, "eventsEnabled": True})
        # The pages a view's page opens (a link with target "_blank", window.open), to close.
        self.devtools.send("Target.setDiscoverTargets", {"discover": True})

    # ---- running ----

    def run(self) -> None:
        self.running = True
        threading.Thread(target=self._read_link, daemon=True).start()
        threading.Thread(target=self._watch_browser, daemon=True).start()
        while (task := self.tasks.get()) is not None:
            try:
                task()
            except Exception as error:  # a fault in one message must not end the session
                log("failed:", repr(error))
        self.running = False
        self.devtools.end()
        self.remove_folders()

    def remove_folders(self) -> None:
        """The session's temporary folders; of a folder of the user's, the downloads left
        unfinished."""
        shutil.rmtree(self.profile, ignore_errors=True)
        if self.own_downloads:
            shutil.rmtree(self.downloads, ignore_errors=True)
            return
        for guid in list(self.download_names):
            try:
                os.remove(os.path.join(self.downloads, guid))
            except FileNotFoundError:
                pass

    def _read_link(self) -> None:
        while (read := self.link.read()) is not None:
            message, payload = read
            self.tasks.put(lambda message=message, payload=payload:
                           self.on_program(message, payload))
        self.tasks.put(None)

    def _watch_browser(self) -> None:
        self.devtools.ended.wait()
        if self.devtools.process.wait() is not None:
            self.link.write({"event": "browser-exited"})
            self.tasks.put(None)

    # ---- the program's calls ----

    def on_program(self, message: dict, payload: bytes) -> None:
        op = message.get("op")
        view = self.views.get(message.get("view", -1))
        if op == "hello":
            return
        if op == "view":
            self.open_view(message["view"], message.get("width", 0), message.get("height", 0))
            return
        if op == "response":
            self.answer_request(message, payload)
            return
        if op == "permission":
            self.answer_permission(message)
            return
        if op == "download-cancel":
            guid = next((guid for guid, number in self.download_numbers.items()
                         if number == message.get("id")), None)
            if guid is not None:
                self.devtools.send("Browser.cancelDownload", {"guid": guid})
            elif (file := self.finished_downloads.pop(message.get("id"), None)) is not None:
                # Finished before the program's answer came: a cancelled download is not saved.
                os.remove(os.path.join(self.downloads, file))
            return
        if op == "set-permission":
            self.store_permission(message)
            return
        if view is None or view.closed:
            log("no view for", message)
            return
        if not view.ready:  # its page is still being made: in order, once it is
            view.waiting.append((message, payload))
            return
        if op == "bounds":
            self.resize(view, message["width"], message["height"])
        elif op == "add-script":
            self.devtools.send(
                "Page.addScriptToEvaluateOnNewDocument", {"source": message["script"]},
                view.session,
                lambda answer, id=message["id"]: self.link.write(
                    {"event": "done", "id": id,
                     "result": answer.get("result", {}).get("identifier", ""),
                     **({"error": answer["error"]["message"]} if "error" in answer else {})}))
        elif op == "navigate":
            self.navigate(view, message["url"])
        elif op == "reload":
            self.devtools.send("Page.reload", {}, view.session)
        elif op == "stop":
            self.devtools.send("Page.stopLoading", {}, view.session)
        elif op == "execute-script":
            # ICoreWebView2::ExecuteScript: "If the method is run after the NavigationStarting
            # event during a navigation, the script runs in the new document when loading it,
            # around the time ContentLoading is run."
            if not view.committed and not view.completed:
                view.held_scripts.append(message)
            else:
                self.execute_script(view, message)
        elif op == "post-message":
            data = message["json"]
            self.devtools.send(
                "Runtime.evaluate",
                {"expression": f"globalThis.{self.names['deliver']}?.({data})"}, view.session)
        elif op == "mouse":
            params = {key: message[key] for key in ("type", "x", "y", "button", "clickCount",
                                                    "deltaX", "deltaY") if key in message}
            if message.get("type") == "mouseWheel":
                params.setdefault("deltaX", 0)
                params.setdefault("deltaY", 0)
            self.devtools.send("Input.dispatchMouseEvent", params, view.session)
        elif op == "text":
            for character in message["text"]:
                for kind in ("keyDown", "keyUp"):
                    self.devtools.send("Input.dispatchKeyEvent", {
                        "type": kind, "key": character,
                        **({"text": character, "unmodifiedText": character}
                           if kind == "keyDown" else {})}, view.session)
        elif op == "key":
            params = {key: message[key] for key in ("type", "key", "code",
                                                    "windowsVirtualKeyCode") if key in message}
            if message.get("type") == "keyDown" and message.get("key") == "Enter":
                params["text"] = params["unmodifiedText"] = "\r"
            if "windowsVirtualKeyCode" in params:
                params["nativeVirtualKeyCode"] = params["windowsVirtualKeyCode"]
            self.devtools.send("Input.dispatchKeyEvent", params, view.session)
        elif op == "dialog-answer":
            self.devtools.send("Page.handleJavaScriptDialog", {
                "accept": bool(message.get("accept")),
                **({"promptText": message["text"]} if "text" in message else {})}, view.session)
        elif op == "close":
            view.closed = True
            self.devtools.send("Target.closeTarget", {"targetId": view.target})
        else:
            log("unknown op", op)

    def execute_script(self, view: View, message: dict) -> None:
        self.devtools.send(
            "Runtime.evaluate",
            {"expression": message["script"], "returnByValue": True, "awaitPromise": False},
            view.session, lambda answer, id=message["id"]: self.script_done(id, answer))

    def run_held_scripts(self, view: View) -> None:
        held, view.held_scripts = view.held_scripts, []
        for message in held:
            self.execute_script(view, message)

    def open_view(self, number: int, width: int, height: int) -> None:
        view = View(number, width=width, height=height)
        self.views[number] = view

        def attached(answer: dict) -> None:
            view.session = answer["result"]["sessionId"]
            self.by_session[view.session] = view
            setup = [
                ("Page.enable", {}),
                ("Page.setLifecycleEventsEnabled", {"enabled": True}),
                ("Network.enable", {}),
                ("Runtime.enable", {}),
                ("Fetch.enable", {"patterns": [
                    {"urlPattern": pattern, "requestStage": "Request"}
                    for pattern in [APP_ORIGIN_PATTERN, *LOCAL_NETWORK_PATTERNS]]}),
                ("Runtime.addBinding", {"name": self.names["post"]}),
                ("Runtime.addBinding", {"name": self.names["close"]}),
                ("Page.addScriptToEvaluateOnNewDocument", {"source": CHANNEL_SHIM % self.names}),
            ]
            unanswered = [len(setup)]

            # The program's first calls wait until the page is fully set up: a navigation that
            # starts earlier may reach a new renderer without the domains, bindings and script.
            def answered(_: dict) -> None:
                unanswered[0] -= 1
                if unanswered[0] == 0:
                    view.ready = True
                    self.resize(view, view.width, view.height)
                    for message, payload in view.waiting:
                        self.on_program(message, payload)
                    view.waiting.clear()

            for method, params in setup:
                self.devtools.send(method, params, view.session, answered)

        def created(answer: dict) -> None:
            view.target = answer["result"]["targetId"]
            view.main_frame = view.target
            self.devtools.send("Target.attachToTarget", {"targetId": view.target,
                                                         "flatten": True}, then=attached)

        self.devtools.send("Target.createTarget", {"url": "about:blank"}, then=created)

    def resize(self, view: View, width: int, height: int) -> None:
        view.width, view.height = width, height
        # A controller has no size until the program gives it bounds.
        if not view.session or width <= 0 or height <= 0:
            return
        self.devtools.send("Emulation.setDeviceMetricsOverride", {
            "width": view.width, "height": view.height, "deviceScaleFactor": 1,
            "mobile": False}, view.session)
        # A screencast keeps the size it was started with.
        self.devtools.send("Page.stopScreencast", {}, view.session)
        self.devtools.send("Page.startScreencast", {
            "format": "png", "maxWidth": view.width, "maxHeight": view.height,
            "everyNthFrame": 1}, view.session)

    def navigate(self, view: View, url: str) -> None:
        def answered(answer: dict) -> None:
            error = answer.get("result", {}).get("errorText") or answer.get("error", {}).get(
                "message")
            if error and not view.completed:
                self.complete(view, False, WEB_ERRORS.get(error, WEB_ERROR_UNKNOWN), 0)
        self.devtools.send("Page.navigate", {"url": url}, view.session, answered)

    def script_done(self, id: int, answer: dict) -> None:
        result = answer.get("result", {})
        value = result.get("result", {})
        if "error" in answer:
            self.link.write({"event": "done", "id": id, "error": answer["error"]["message"]})
        elif result.get("exceptionDetails") or "value" not in value:
            self.link.write({"event": "done", "id": id, "result": "null"})
        else:
            self.link.write({"event": "done", "id": id,
                             "result": json.dumps(value["value"], ensure_ascii=False)})

    def for_test(self, asked: dict, answer: Callable[[dict], None]) -> None:
        """What a test asks on the control port, in the page of the view it names (the latest
        one open where it names none): a script run as DevTools would, a script for every later
        document of the view before its own scripts, the page's renderer crashed, the whole
        browser ended, or the files downloaded."""
        open_views = [number for number, view in self.views.items()
                      if view.ready and not view.closed]
        number = asked.get("view", max(open_views, default=-1))
        view = self.views.get(number)
        if view is None or not view.session:
            answer({"error": f"no page for view {number}"})
            return
        action = asked.get("action", "evaluate")
        if action == "crash-renderer":
            self.devtools.send("Page.crash", {}, view.session)
            answer({"result": None})
            return
        if action == "end-browser":
            self.devtools.kill()
            answer({"result": None})
            return
        if action == "downloads":
            # The files finished, with their text; unfinished ones have Chromium's name for
            # them, the download's id.
            answer({"result": {entry.name: open(entry.path, "rb").read().decode(errors="replace")
                               for entry in os.scandir(self.downloads)
                               if entry.is_file() and entry.name not in self.download_numbers
                               and entry.name not in self.download_names}})
            return
        if action == "add-script":
            self.devtools.send("Page.addScriptToEvaluateOnNewDocument",
                               {"source": asked["script"]}, view.session,
                               lambda reply: answer({"error": str(reply["error"])} if "error" in reply
                                                    else {"result": None}))
            return

        def evaluated(reply: dict) -> None:
            result = reply.get("result", {})
            if "error" in reply or "exceptionDetails" in result:
                answer({"error": str(reply.get("error") or result["exceptionDetails"])})
            else:
                answer({"result": result.get("result", {}).get("value")})
        self.devtools.send("Runtime.evaluate", {"expression": asked["script"],
                                                "returnByValue": True, "awaitPromise": True},
                           view.session, evaluated)

    def answer_request(self, message: dict, body: bytes) -> None:
        view, request = self.requests.pop(message["id"], (None, ""))
        if view is None:
            return
        if message.get("none"):
            self.devtools.send("Fetch.continueRequest", {"requestId": request}, view.session)
            return
        headers = []
        for line in message.get("headers", "").split("\r\n"):
            name, colon, value = line.partition(":")
            if colon:
                headers.append({"name": name.strip(), "value": value.strip()})
        params = {"requestId": request, "responseCode": message["status"],
                  "responseHeaders": headers, "body": base64.b64encode(body).decode()}
        if message.get("reason"):
            params["responsePhrase"] = message["reason"]
        self.devtools.send("Fetch.fulfillRequest", params, view.session)

    def answer_permission(self, message: dict) -> None:
        view, origin, permission = self.permissions.pop(message["id"], (None, "", ""))
        if view is None:
            return
        held = view.asked.get((origin, permission)) or []
        view.asked[(origin, permission)] = None

        def go_on(_: dict | None = None) -> None:
            for request in held:
                self.devtools.send("Fetch.continueRequest", {"requestId": request}, view.session)

        if message.get("state") != "allow":
            # The runtime's default: Chromium's own, which refuses without a prompt.
            go_on()
            return
        self.devtools.send("Browser.setPermission", {
            "permission": {"name": permission}, "setting": "granted", "origin": origin},
            then=go_on)

    def store_permission(self, message: dict) -> None:
        """SetPermissionState: the state for Chromium's permission of that kind, done once
        Chromium has it."""
        permission = next((name for name, kind in PERMISSION_KINDS.items()
                           if kind == message.get("kind")), None)
        if permission is None:
            self.link.write({"event": "done", "id": message["id"]})
            return
        origin, state = message["origin"], message.get("state", "default")
        self.stored[(origin, permission)] = state
        setting = {"allow": "granted", "deny": "denied"}.get(state, "prompt")
        self.devtools.send(
            "Browser.setPermission",
            {"permission": {"name": permission}, "setting": setting, "origin": origin},
            then=lambda _: self.link.write({"event": "done", "id": message["id"]}))

    # ---- the engine's events ----

    def on_devtools(self, message: dict) -> None:
        method = message.get("method", "")
        params = message.get("params", {})
        view = self.by_session.get(message.get("sessionId", ""))
        if method == "Browser.downloadWillBegin":
            self.download_begins(params)
            return
        if method == "Browser.downloadProgress":
            self.download_progress(params)
            return
        if method == "Target.targetCreated":
            self.close_popup(params["targetInfo"])
            return
        if method == "Target.detachedFromTarget" or view is None:
            return
        handler = getattr(self, "on_" + method.replace(".", "_"), None)
        if handler:
            handler(view, params)

    def on_Page_screencastFrame(self, view: View, params: dict) -> None:
        self.devtools.send("Page.screencastFrameAck", {"sessionId": params["sessionId"]},
                           view.session)
        picture = Image.open(io.BytesIO(base64.b64decode(params["data"]))).convert("RGBA")
        self.link.write({"event": "frame-image", "view": view.number,
                         "width": picture.width, "height": picture.height},
                        picture.tobytes("raw", "BGRA"))

    def on_Page_frameStartedNavigating(self, view: View, params: dict) -> None:
        if params.get("frameId") != view.main_frame:
            return
        view.completed = False
        view.committed = False
        view.http_status = 0
        view.loader = params.get("loaderId", "")
        view.navigation_url = params["url"]
        self.link.write({"event": "navigation-starting", "view": view.number,
                         "url": params["url"]})

    def on_Page_frameNavigated(self, view: View, params: dict) -> None:
        frame = params["frame"]
        url = frame["url"] + frame.get("urlFragment", "")
        view.frame_urls[frame["id"]] = url
        if not frame.get("parentId") and not url.startswith("chrome-error:"):
            self.commit(view, url)

    # The page's own events (frameNavigated, loadEventFired) are sometimes lost when a
    # navigation moves the page to a new renderer; the main frame's lifecycle, which the browser
    # reports, always comes. A navigation that got no response commits Chromium's error page,
    # reported once, where the navigation fails (Network.loadingFailed).
    def on_Page_lifecycleEvent(self, view: View, params: dict) -> None:
        if params.get("frameId") != view.main_frame or params.get("loaderId") != view.loader:
            return
        if params.get("name") == "commit" and view.http_status:
            self.commit(view, view.navigation_url)
        elif params.get("name") == "load":
            self.on_Page_loadEventFired(view, params)

    def commit(self, view: View, url: str, error_page: bool = False) -> None:
        if view.committed:
            return
        view.committed = True
        view.frame_urls[view.main_frame] = url
        view.asked.clear()
        view.request_urls.clear()
        if not view.has_history:
            view.has_history = True
            self.begin_history(view, url)
        self.link.write({"event": "commit", "view": view.number, "url": url, "error": error_page})
        if not view.beginning_history:
            self.run_held_scripts(view)

    def begin_history(self, view: View, url: str) -> None:
        """Drops the target's about:blank from the history once the browser holds the first
        document. The page tells of its commit before the browser has taken it in: a reset then
        is refused while the page moves to its new renderer, or keeps about:blank and adds the
        document after it; either way two entries, and window.close() is dropped."""
        def begun(_: dict | None = None) -> None:
            view.beginning_history = False
            self.run_held_scripts(view)
            if view.held_complete is not None:
                self.link.write(view.held_complete)
                view.held_complete = None

        def answered(answer: dict) -> None:
            history = answer.get("result", {})
            entries, index = history.get("entries", []), history.get("currentIndex", -1)
            if view.closed:
                return
            # Between two renderers the page has none to answer for it.
            between = answer.get("error", {}).get("message") == "Not attached to an active page"
            if 0 < index < len(entries):
                self.devtools.send("Page.resetNavigationHistory", {}, view.session, begun)
            elif between or (0 <= index < len(entries) and url != "about:blank"
                             and entries[index]["url"] in ("", "about:blank")):
                # The browser has not taken the commit in yet: ask again.
                self.devtools.send("Page.getNavigationHistory", {}, view.session, answered)
            else:
                begun()

        view.beginning_history = True
        self.devtools.send("Page.getNavigationHistory", {}, view.session, answered)

    def on_Network_responseReceived(self, view: View, params: dict) -> None:
        if params.get("type") == "Document" and params.get("frameId") == view.main_frame:
            view.http_status = params["response"]["status"]

    def on_Page_loadEventFired(self, view: View, params: dict) -> None:
        if not view.completed:
            status = view.http_status
            if status:
                self.commit(view, view.navigation_url)
            # IsSuccess is false for a 4xx status, as documented; a 5xx page the server sent is
            # shown like any other.
            self.complete(view, not 400 <= status < 500, WEB_ERROR_UNKNOWN, status)

    def on_Network_loadingFinished(self, view: View, params: dict) -> None:
        view.request_urls.pop(params["requestId"], None)

    def on_Network_loadingFailed(self, view: View, params: dict) -> None:
        view.request_urls.pop(params["requestId"], None)
        if params.get("type") != "Document" or params.get("frameId", view.main_frame) != \
                view.main_frame or view.completed:
            return
        if params.get("canceled"):
            # The navigation under way (its request is its loader) ended without a document;
            # one that another navigation replaced is not reported.
            if params["requestId"] != view.loader:
                return
            # Chromium cancels a navigation whose answer it saves as a download once the answer
            # came (then reports the download); WebView2 users see it complete with IsSuccess
            # false, HttpStatusCode 0 and CONNECTION_ABORTED (WebView2Feedback #4417, #5172,
            # #2163). One cancelled before any answer (a stop) is OPERATION_CANCELED. The page
            # stays in both.
            self.complete(view, False, WEB_ERROR_CONNECTION_ABORTED if view.http_status
                          else WEB_ERROR_OPERATION_CANCELED, 0)
            return
        # WebView2 commits its error page first, with the failed address as its source.
        self.commit(view, view.navigation_url, error_page=True)
        self.complete(view, False, WEB_ERRORS.get(params.get("errorText", ""),
                                                   WEB_ERROR_UNKNOWN), 0)

    def complete(self, view: View, ok: bool, status: int, http_status: int) -> None:
        view.completed = True
        # Scripts held for the new document are not run here where the navigation ends without
        # one: the reference says only that they run in the new document, so they wait for the
        # next.
        message = {"event": "complete", "view": view.number, "ok": ok, "status": status,
                   "http": http_status}
        if view.beginning_history:
            view.held_complete = message
        else:
            self.link.write(message)

    def on_Network_requestWillBeSent(self, view: View, params: dict) -> None:
        view.request_urls[params["requestId"]] = params["request"]["url"]

    def ask_local_network(self, view: View, params: dict) -> None:
        """As the runtimes with the check on do: a document's request into a more private
        address space than its own raises the request, with the kind for the space it goes to,
        before it is sent; it waits, and every such request of the document with it, until the
        program answered. A top-level navigation is not checked; a stored state needs no
        question."""
        request = params["requestId"]
        host = params["request"]["url"].partition("://")[2]
        permission = "loopback-network" if host.startswith(LOOPBACK_HOSTS) else "local-network"
        origin = self.origin_of(view, params.get("frameId"))
        origin_host = origin.partition("://")[2]
        own_space = (origin_host.startswith(LOOPBACK_HOSTS) or
                     (permission == "local-network" and origin_host.startswith(LOCAL_HOSTS)))
        navigation = params.get("resourceType") == "Document" and \
            params.get("frameId") == view.main_frame
        key = (origin, permission)
        if not origin or own_space or navigation or key in self.stored or \
                (key in view.asked and view.asked[key] is None):
            self.devtools.send("Fetch.continueRequest", {"requestId": request}, view.session)
            return
        if key in view.asked:
            view.asked[key].append(request)
            return
        view.asked[key] = [request]
        number = next(self.counter)
        self.permissions[number] = (view, origin, permission)
        self.link.write({"event": "permission", "view": view.number, "id": number,
                         "origin": origin, "kind": PERMISSION_KINDS[permission]})

    def origin_of(self, view: View, frame: str | None = None) -> str:
        url = view.frame_urls.get(frame or view.main_frame, "") or \
            view.frame_urls.get(view.main_frame, "")
        scheme, _, rest = url.partition("://")
        return f"{scheme}://{rest.split('/', 1)[0]}" if rest else ""

    def on_Fetch_requestPaused(self, view: View, params: dict) -> None:
        if not params["request"]["url"].startswith(APP_ORIGIN_PATTERN.rstrip("*")):
            self.ask_local_network(view, params)
            return
        number = next(self.counter)
        self.requests[number] = (view, params["requestId"])
        request = params["request"]
        self.link.write({
            "event": "request", "view": view.number, "id": number,
            "url": request["url"] + request.get("urlFragment", ""), "method": request["method"],
            "context": RESOURCE_CONTEXTS.get(params.get("resourceType", ""),
                                             RESOURCE_CONTEXT_OTHER),
            "source": SOURCE_KIND_DOCUMENT})

    def on_Runtime_executionContextCreated(self, view: View, params: dict) -> None:
        context = params["context"]
        frame = context.get("auxData", {}).get("frameId")
        if frame and context.get("auxData", {}).get("isDefault"):
            view.context_frames[context["id"]] = frame

    def on_Runtime_bindingCalled(self, view: View, params: dict) -> None:
        frame = view.context_frames.get(params.get("executionContextId"), view.main_frame)
        if params["name"] == self.names["close"]:
            if frame == view.main_frame:
                self.link.write({"event": "close-requested", "view": view.number})
            return
        if params["name"] != self.names["post"]:
            return
        self.link.write({"event": "message", "view": view.number,
                         "source": view.frame_urls.get(frame, ""), "json": params["payload"],
                         "frame": frame != view.main_frame})

    def on_Page_windowOpen(self, view: View, params: dict) -> None:
        self.link.write({"event": "new-window", "view": view.number, "url": params["url"],
                         "user": bool(params.get("userGesture"))})

    def close_popup(self, target: dict) -> None:
        """A page Chromium opened for a view's new-window request. The program handles every
        such request, and a handled request loads no window; the popup is closed before it
        commits anything, as nothing of it belongs to a web view."""
        openers = {view.target for view in self.views.values()}
        if target.get("type") == "page" and target.get("openerId") in openers:
            self.devtools.send("Target.closeTarget", {"targetId": target["targetId"]})

    def on_Page_javascriptDialogOpening(self, view: View, params: dict) -> None:
        # The page waits in Chromium until the DLL's dialog is answered (dialog-answer).
        self.link.write({"event": "script-dialog", "view": view.number,
                         "kind": params.get("type", "alert"), "message": params.get("message", ""),
                         "default": params.get("defaultPrompt", ""), "url": params.get("url", "")})

    def download_begins(self, params: dict) -> None:
        view = next((view for view in self.views.values()
                     if params.get("frameId") in (view.main_frame, *view.frame_urls)), None)
        if view is None:
            return
        number = next(self.counter)
        name = params.get("suggestedFilename", "")
        file = self.free_name(name)
        self.download_numbers[params["guid"]] = number
        self.download_names[params["guid"]] = file
        self.link.write({"event": "download", "view": view.number, "id": number,
                         "url": params["url"], "name": name, "file": file})

    def free_name(self, name: str) -> str:
        """The name, or the first of "name (1).ext", "name (2).ext", ... that no file and no
        download under way has."""
        stem, dot, extension = name.rpartition(".")
        if not stem:
            stem, dot, extension = name, "", ""
        taken = set(os.listdir(self.downloads)) | set(self.download_names.values())
        for n in itertools.count():
            candidate = name if n == 0 else f"{stem} ({n}){dot}{extension}"
            if candidate not in taken:
                return candidate
        raise AssertionError("unreachable")

    def download_progress(self, params: dict) -> None:
        guid = params["guid"]
        number = self.download_numbers.get(guid)
        if number is None or params.get("state") not in ("completed", "canceled"):
            return
        del self.download_numbers[guid]
        file = self.download_names.pop(guid)
        if params["state"] == "completed":
            os.replace(os.path.join(self.downloads, guid), os.path.join(self.downloads, file))
            self.finished_downloads[number] = file
        self.link.write({"event": "download-progress", "id": number, "state": params["state"],
                         "received": int(params.get("receivedBytes", 0)),
                         "total": int(params.get("totalBytes", -1))})

    def on_Inspector_targetCrashed(self, view: View, params: dict) -> None:
        self.link.write({"event": "process-failed", "view": view.number,
                         "kind": PROCESS_FAILED_RENDER_PROCESS_EXITED})


def control(listener: socket.socket, sessions: list[Session]) -> None:
    """What tests ask of the latest program's pages, one connection at a time."""
    while True:
        connection, _ = listener.accept()
        with connection, connection.makefile("rwb") as stream:
            for line in stream:
                asked = json.loads(line)
                done: queue.Queue[dict] = queue.Queue()
                running = [session for session in sessions if session.running]
                if running:
                    running[-1].tasks.put(lambda asked=asked, session=running[-1]:
                                          session.for_test(asked, done.put))
                else:
                    done.put({"error": "no program is connected"})
                try:
                    answer = done.get(timeout=60)
                except queue.Empty:
                    answer = {"error": "the program's session ended meanwhile"}
                stream.write(json.dumps(answer, ensure_ascii=False).encode() + b"\n")
                stream.flush()


def serve(port: int, extra: list[str], until_stdin_closes: bool, downloads: str | None) -> None:
    listener = socket.create_server(("127.0.0.1", port))
    controller = socket.create_server(("127.0.0.1", 0))
    print(f"listening 127.0.0.1:{listener.getsockname()[1]}", flush=True)
    print(f"control 127.0.0.1:{controller.getsockname()[1]}", flush=True)
    if until_stdin_closes:
        def watch() -> None:
            sys.stdin.read()
            os.kill(os.getpid(), signal.SIGTERM)
        threading.Thread(target=watch, daemon=True).start()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    sessions: list[Session] = []
    threading.Thread(target=control, args=(controller, sessions), daemon=True).start()
    try:
        while True:
            connection, _ = listener.accept()
            connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            session = Session(Link(connection), extra, downloads)
            sessions.append(session)
            threading.Thread(target=session.run, daemon=True).start()
    except KeyboardInterrupt:
        pass
    finally:
        # No Chromium outlives the driver, and no folder of its.
        for session in sessions:
            session.devtools.kill()
            session.remove_folders()


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--until-stdin-closes", action="store_true")
    parser.add_argument("--downloads", help="the folder downloads are saved in")
    parser.add_argument("chromium_arguments", nargs="*")
    options = parser.parse_args()
    serve(options.port, options.chromium_arguments, options.until_stdin_closes,
          options.downloads and os.path.realpath(options.downloads))


if __name__ == "__main__":
    main()
