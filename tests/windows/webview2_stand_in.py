"""The stand-in WebView2 runtime from the test's side: installs it beside the program as its
loader, reads what the program asked of it, and plays the page through its command channel
(webview2-command.txt in, webview2-answer.txt and webview2-answer.body out, all beside the
program)."""

from __future__ import annotations

import json
import os
import re
import shutil
import subprocess
import time
from dataclasses import dataclass
from pathlib import Path
from typing import Callable, TypeVar

POLL = 0.02
SCRIPT_SEPARATOR = "\n---\n"

T = TypeVar("T")

# Where the program's answer scripts hand values to a page's callback: one value in a call, or
# several in a list that a loop hands over one by one, the callback named after it. A single
# call tests the document's stamp first; the loop's calls stand inside a stamped block.
_ONE_VALUE = re.compile(r'if \((?:window\["[^"]+"\] === "[0-9a-f]*" && )?'
                        r'window\["_(\d+)"\]\) \{ window\["_\1"\]\(')
_VALUES = re.compile(r'\{ const values = \[')
_CALLBACK_AFTER = re.compile(r'\]; for \(let at = 0; at < values\.length; at\+\+\) \{ try \{ if '
                             r'\(window\["_(\d+)"\]\)')
_DECODER = json.JSONDecoder()
_QUOTED_ESCAPES = {"n": "\n", "r": "\r", "\\": "\\", "'": "'"}


def _script_value(script: str, at: int) -> tuple[object, int]:
    """The value written at `at`: JSON as it is, or a large one through JSON.parse('...')."""
    if script.startswith("JSON.parse('", at):
        end = at + len("JSON.parse('")
        text = []
        while script[end] != "'":
            if script[end] == "\\":
                end += 1
                text.append(_QUOTED_ESCAPES[script[end]])
            else:
                text.append(script[end])
            end += 1
        return json.loads("".join(text)), end + 2
    return _DECODER.raw_decode(script, at)


def handed_to(scripts: list[str], callback: int) -> list[object]:
    """Every value the scripts hand to the page's callback, in the order handed."""
    values: list[object] = []
    for script in scripts:
        found: list[tuple[int, object]] = []
        for match in _ONE_VALUE.finditer(script):
            # The loop's own call hands over what the list holds.
            if int(match.group(1)) == callback and not script.startswith("values[", match.end()):
                found.append((match.start(), _script_value(script, match.end())[0]))
        for match in _VALUES.finditer(script):
            at, batch = match.end(), []
            while script[at] != "]":
                value, at = _script_value(script, at)
                batch.append(value)
                if script[at] == ",":
                    at += 1
            named = _CALLBACK_AFTER.match(script, at)
            if named and int(named.group(1)) == callback:
                found.extend((match.start(), value) for value in batch)
        values.extend(value for _, value in sorted(found, key=lambda item: item[0]))
    return values


@dataclass
class Answer:
    text: str
    body: bytes | None = None

    @property
    def lines(self) -> list[str]:
        return self.text.splitlines()


class StandIn:
    def __init__(self, folder: Path, process: subprocess.Popen | None = None):
        self.folder = folder
        # The program (Wine.start's answer, a Popen): when set, waits end at once if it has
        # ended.
        self.process = process
        # A command sent whose answer was not read yet.
        self._unanswered: str | None = None

    @property
    def calls_file(self) -> Path:
        return self.folder / "webview2-calls.txt"

    @property
    def command_file(self) -> Path:
        return self.folder / "webview2-command.txt"

    @property
    def answer_file(self) -> Path:
        return self.folder / "webview2-answer.txt"

    @property
    def body_file(self) -> Path:
        return self.folder / "webview2-answer.body"

    def install(self, windows_build, mode: str = "succeed") -> None:
        """Puts the stand-in where the program loads WebView2Loader.dll from. mode is "succeed",
        "fail 0x<code>", "no-controller 0x<code>" or "chromium 127.0.0.1:<port>" (a driver
        listening there plays the engine)."""
        shutil.copy(windows_build.stand_in_webview2, self.folder / "WebView2Loader.dll")
        (self.folder / "webview2-mode.txt").write_text(mode)

    def processes(self) -> list[tuple[int, str]]:
        """Each run of the program that asked for an environment: its id and command line."""
        try:
            text = (self.folder / "webview2-processes.txt").read_text(encoding="utf-8")
        except FileNotFoundError:
            return []
        return [(int(pid), line) for pid, line in
                (entry.split(" ", 1) for entry in text.splitlines())]

    def calls(self) -> list[str]:
        try:
            return self.calls_file.read_text(encoding="utf-8", errors="replace").splitlines()
        except FileNotFoundError:
            return []

    def wait_for_call(self, expected: str | Callable[[list[str]], bool], timeout: float = 10.0,
                      after: int = 0):
        """Waits until the record has what is expected. A string: a call from index `after` on
        that starts with it, which is returned. A predicate: it is given all calls recorded so
        far and the calls are returned once it accepts them."""
        if isinstance(expected, str):
            return self._wait_until(
                lambda: next((line for line in self.calls()[after:]
                              if line.startswith(expected)), None),
                timeout, f"no call {expected!r} within {timeout} s")

        def accepted() -> list[str] | None:
            calls = self.calls()
            return calls if expected(calls) else None
        return self._wait_until(accepted, timeout,
                                f"the calls were not as expected within {timeout} s")

    def send(self, line: str, timeout: float = 10.0) -> None:
        """Hands the stand-in one command without waiting for its answer, for commands whose
        handlers wait for the test (a question box); `answer` reads it. The stand-in takes one
        command at a time, so an earlier one's unread answer is waited for and dropped first:
        one answer file serves them all."""
        if self._unanswered is not None:
            self.answer(timeout)
        for stale in (self.answer_file, self.body_file):
            stale.unlink(missing_ok=True)
        # Whole or not at all: the stand-in polls for the file.
        part = self.command_file.with_name(self.command_file.name + ".part")
        part.write_bytes(line.encode() + b"\n")
        os.replace(part, self.command_file)
        self._unanswered = line

    def answer(self, timeout: float = 10.0) -> Answer:
        """The answer to the command sent last."""
        if self._unanswered is None:
            raise AssertionError("no command is waiting for its answer")
        self._wait_until(lambda: self.answer_file.exists() or None, timeout,
                         f"no answer to {self._unanswered!r} within {timeout} s")
        self._unanswered = None
        # The stand-in moves the body into place before the answer.
        text = self.answer_file.read_text(encoding="utf-8", errors="replace")
        self.answer_file.unlink()
        body = None
        if self.body_file.exists():
            body = self.body_file.read_bytes()
            self.body_file.unlink()
        return Answer(text.rstrip("\n"), body)

    def command(self, line: str, timeout: float = 10.0) -> Answer:
        self.send(line, timeout)
        return self.answer(timeout)

    def post(self, source: str, text: str, timeout: float = 10.0) -> Answer:
        """The page at source posts text (window.chrome.webview.postMessage)."""
        (self.folder / "webview2-message.txt").write_bytes(text.encode("utf-8", "surrogatepass"))
        return self.command(f"message {source}", timeout)

    def post_unanswered(self, source: str, text: str) -> None:
        """The page at source posts text after which the program may be gone before the
        stand-in answers (it ends or starts anew)."""
        (self.folder / "webview2-message.txt").write_bytes(text.encode("utf-8", "surrogatepass"))
        self.send(f"message {source}")
        self._unanswered = None

    def frame_post(self, source: str, text: str, timeout: float = 10.0) -> Answer:
        """The latest frame reported (command "frame-created <name>") posts text."""
        (self.folder / "webview2-message.txt").write_bytes(text.encode("utf-8", "surrogatepass"))
        return self.command(f"frame-message {source}", timeout)

    def wait_for_script(self, expected: Callable[[str], bool], timeout: float = 10.0) -> str:
        """Waits for a script run in the page that expected accepts, and returns it."""
        return self._wait_until(
            lambda: next((script for script in self.executed_scripts() if expected(script)), None),
            timeout, f"no script as expected within {timeout} s")

    def added_script(self) -> str | None:
        """The script the program last added to run on every document."""
        path = self.folder / "webview2-added-script.txt"
        return path.read_text(encoding="utf-8") if path.exists() else None

    def executed_scripts(self) -> list[str]:
        path = self.folder / "webview2-executed-scripts.txt"
        if not path.exists():
            return []
        return path.read_bytes().decode("utf-8").split(SCRIPT_SEPARATOR)

    def _wait_until(self, found: Callable[[], T | None], timeout: float, message: str) -> T:
        deadline = time.monotonic() + timeout
        while True:
            # Whether the program had ended before the look, so its last word is not missed.
            ended = self.process is not None and self.process.poll() is not None
            result = found()
            if result is not None:
                return result
            if ended or time.monotonic() >= deadline:
                break
            time.sleep(POLL)
        if ended:
            message += f" (the program ended with {self.process.returncode})"
        last = self.calls()[-15:]
        raise AssertionError(message + "; last calls:\n  " + "\n  ".join(last or ["(none)"]))
