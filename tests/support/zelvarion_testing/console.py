"""The console lines of the start-up as the program must write them, and the transcripts of
its outcomes."""

from __future__ import annotations

import os
import re
import unicodedata

TAG = "[KOVRA] "
PORT = 8787

BANNER = [
    "╔" + "═" * 40 + "╗",
    "║" + " " * 5 + "Zelvarion v2.2.0" + " " * 19 + "║",
    "║" + " " * 5 + "Professional Race Timing" + " " * 11 + "║",
    "╚" + "═" * 40 + "╝",
]

CHECKING = TAG + f"Prüfe Server-Status auf Port {PORT}..."
ALREADY_RUNNING = TAG + "✓ Server läuft bereits!"
NOT_RUNNING = TAG + "Server läuft nicht - starte..."
WAITING = TAG + "Server-Prozess gestartet, warte auf Verbindung..."
READY = TAG + "✓ Server ist bereit!"
NO_ANSWER = TAG + "⚠ Server antwortet nicht nach 10 Sekunden"
TRYING_ANYWAY = TAG + "Versuche trotzdem zu starten..."
STARTING_UI = TAG + "Starte UI..."

STARTED_PATTERN = re.compile(rb"^\[KOVRA\] Server gestartet \(PID: ([0-9]+)\)\n", re.MULTILINE)


def starting_with(runtime: str) -> str:
    return TAG + "Starte Server mit: " + runtime


def script_line(script_path: str) -> str:
    return TAG + "Server-Script: " + quoted(script_path)


def started(pid: int) -> str:
    return TAG + f"Server gestartet (PID: {pid})"


def failed(message: str) -> str:
    return TAG + "✗ Fehler: " + message


def script_missing(program_folder: str) -> str:
    return "server.js nicht gefunden in " + quoted(program_folder)


def start_error(text: str) -> str:
    return "Fehler beim Starten: " + text


_ESCAPES = {"\\": "\\\\", '"': '\\"', "'": "\\'", "\t": "\\t", "\r": "\\r", "\n": "\\n", "\0": "\\0"}


def quoted(path: str) -> str:
    """The quoted form of a path. Only the characters the tests put into paths are covered:
    anything that would need a \\u{...} escape is refused rather than guessed."""
    out = []
    for char in path:
        if char in _ESCAPES:
            out.append(_ESCAPES[char])
            continue
        if unicodedata.category(char).startswith("C") or unicodedata.combining(char):
            raise ValueError(f"no test path should hold {char!r}")
        out.append(char)
    return '"' + "".join(out) + '"'


def transcript(*lines: str) -> bytes:
    return "".join(line + "\n" for line in lines).encode("utf-8")


def already_running() -> bytes:
    return transcript(*BANNER, CHECKING, ALREADY_RUNNING, STARTING_UI)


def started_and_ready(runtime: str, script: str, pid: int) -> bytes:
    return transcript(*BANNER, CHECKING, NOT_RUNNING, starting_with(runtime), script_line(script),
                      started(pid), WAITING, READY, STARTING_UI)


def started_without_answer(runtime: str, script: str, pid: int) -> bytes:
    return transcript(*BANNER, CHECKING, NOT_RUNNING, starting_with(runtime), script_line(script),
                      started(pid), WAITING, NO_ANSWER, TRYING_ANYWAY, STARTING_UI)


def not_found(program_folder: str) -> bytes:
    return transcript(*BANNER, CHECKING, NOT_RUNNING, failed(script_missing(program_folder)),
                      TRYING_ANYWAY, STARTING_UI)


def creation_failed(runtime: str, script: str, error_text: str) -> bytes:
    return transcript(*BANNER, CHECKING, NOT_RUNNING, starting_with(runtime), script_line(script),
                      failed(start_error(error_text)), TRYING_ANYWAY, STARTING_UI)


def printed_pid(output: bytes) -> int | None:
    found = STARTED_PATTERN.findall(output)
    return int(found[0]) if len(found) == 1 else None


def os_error(code: int) -> str:
    """The program's text for a failed system call: the system's message and the code."""
    return f"{os.strerror(code)} (os error {code})"
