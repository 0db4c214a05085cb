"""The binary copied into a program folder of its own, run with its console captured, and the
clean-up of everything a run caused."""

from __future__ import annotations

import fcntl
import json
import os
import shlex
import shutil
import signal
import subprocess
import tempfile
import termios
import threading
import time
from pathlib import Path

from . import procfs
from .console import STARTED_PATTERN

BINARY_VARIABLE = "ZELVARION_BINARY"
PROGRAM_NAME = "zelvarion"
FAKE_RUNTIME = Path(__file__).with_name("fake_runtime.py")
UI_LINE = "[KOVRA] Starte UI...\n".encode()

# How long a run may go on after its last start-up line before it is ended by force.
GRACE_AFTER_UI = 3.0


def binary_under_test() -> Path:
    value = os.environ.get(BINARY_VARIABLE)
    if not value:
        raise RuntimeError(f"{BINARY_VARIABLE} must name the built zelvarion binary")
    path = Path(value)
    if not os.access(path, os.X_OK):
        raise RuntimeError(f"{BINARY_VARIABLE}={value} is not an executable file")
    return path


def base_environment(**overrides: str | None) -> dict[str, str]:
    """The test's own environment without a display (so no window can open); a value of None
    removes that variable."""
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    for key, value in overrides.items():
        if value is None:
            env.pop(key, None)
        else:
            env[key] = value
    return env


def write_executable(path: Path, text: str, mode: int = 0o755) -> Path:
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text)
    path.chmod(mode)
    return path


class FakeRuntime:
    """An executable that the shell may start in place of node: a small sh script that keeps
    the status and environment it was started with, then hands over to fake_runtime.py."""

    def __init__(self, path: Path, record_dir: Path, *, listen_after: float | None = 0.0,
                 exit_at_once: bool = False, lifetime: float = 60.0):
        self.path = path
        self.record_dir = record_dir
        record_dir.mkdir(parents=True, exist_ok=True)
        (record_dir / "behaviour.json").write_text(json.dumps(
            {"listen_after": listen_after, "exit_at_once": exit_at_once, "lifetime": lifetime}))
        # /proc/$$/status is read before Python starts, because Python ignores SIGPIPE itself;
        # and by the shell itself, because while it forks a helper it blocks every signal.
        records = shlex.quote(str(record_dir))
        write_executable(path, "\n".join([
            "#!/bin/sh",
            "while IFS= read -r line; do printf '%s\\n' \"$line\"; done"
            f" < /proc/$$/status > {records}/status-$$",
            f"/bin/cp /proc/$$/environ {records}/environ-$$",
            f'exec /usr/bin/python3 {shlex.quote(str(FAKE_RUNTIME))} {records} "$0" "$@"',
            "",
        ]))

    def runs(self) -> list[dict]:
        """One record per start, each with the status and environment captured at the start."""
        found = []
        for record in sorted(self.record_dir.glob("run-*.json")):
            facts = json.loads(record.read_text())
            pid = facts["pid"]
            facts["status"] = (self.record_dir / f"status-{pid}").read_text()
            facts["environ"] = (self.record_dir / f"environ-{pid}").read_bytes()
            found.append(facts)
        return found

    def wait_for_runs(self, count: int = 1, timeout: float = 5.0, key: str | None = None) -> list[dict]:
        """Waits until count starts were recorded (and, with key, each has that fact)."""
        deadline = time.monotonic() + timeout
        while True:
            runs = self.runs()
            if len(runs) >= count and (key is None or all(key in run for run in runs)):
                return runs
            if time.monotonic() >= deadline:
                return runs
            time.sleep(0.02)


# The web process module's folder beside the program.
PAGE_CHANNEL_FOLDER = "web-process"


class Workspace:
    """A fresh temporary folder for one test. Clean-up kills every process the test caused
    that still runs from it (the detached servers are not children of anybody here) and
    removes the folder."""

    def __init__(self, binary: Path):
        self.binary = binary
        self.root = Path(tempfile.mkdtemp(prefix="zelvarion-it-"))
        self._pids: set[int] = set()
        self._runs: list["ShellRun"] = []

    def program_folder(self, relative: str = "program", page_channel: bool = True) -> Path:
        """A folder holding a copy of the binary, so that it is the program folder, and, as
        the package has it, the web process module beside it unless page_channel is false."""
        folder = self.root / relative
        folder.mkdir(parents=True, exist_ok=True)
        shutil.copy2(self.binary, folder / PROGRAM_NAME)
        modules = self.binary.parent / PAGE_CHANNEL_FOLDER
        if page_channel and modules.is_dir():
            shutil.copytree(modules, folder / PAGE_CHANNEL_FOLDER)
        return folder

    def fake_runtime(self, path: Path, name: str | None = None, **behaviour) -> FakeRuntime:
        record_dir = self.root / "records" / (name or f"runtime-{len(list(self.root.glob('records/*')))}")
        return FakeRuntime(path, record_dir, **behaviour)

    def run(self, program_folder: Path, **options) -> "ShellRun":
        """Starts the copy of the binary in program_folder; see ShellRun for the options. It is
        started from the workspace's root unless cwd says otherwise, so that the program
        folder and the current folder differ."""
        options.setdefault("cwd", self.root)
        run = ShellRun(program_folder / PROGRAM_NAME, **options)
        self._runs.append(run)
        return run

    def remember_pid(self, pid: int) -> None:
        self._pids.add(pid)

    def cleanup(self) -> None:
        for run in self._runs:
            run.finish()
            # The server the program reported; it belongs to nobody, so nobody else stops it.
            reported = STARTED_PATTERN.findall(run.output)
            self._pids.update(int(pid) for pid in reported)
        for pid in sorted(self._pids | set(procfs.processes_using(self.root))):
            procfs.kill_and_wait(pid)
        shutil.rmtree(self.root, ignore_errors=True)


def _take_controlling_terminal() -> None:
    # Runs in the child after setsid(); its stdin is the terminal's slave side.
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


class ShellRun:
    """One run of the program with its standard output captured line by line, each line with
    the monotonic time at which it arrived.

    stdout: "pipe" (captured), a Path (a file, watched while it grows), "closed" (no standard
    output at all) or "reader-gone" (a pipe whose reading end is already closed).
    The run is always ended by finish(): a few seconds after its last start-up line at most."""

    def __init__(self, executable: Path, *, env: dict | None = None, cwd: Path | None = None,
                 stdout: str | Path = "pipe", stdin=subprocess.DEVNULL, pass_fds=(),
                 terminal: int | None = None, prefix: list[str] | None = None,
                 stderr: Path | None = None, arguments: list[str] | None = None):
        self.executable = executable
        self.env = base_environment() if env is None else env
        self.cwd = cwd or executable.parent
        self.stdout_mode = stdout
        self.lines: list[tuple[float, bytes]] = []
        self._buffer = b""
        self._condition = threading.Condition()
        self._ended = False
        self._finished = False
        self.started = 0.0

        command = [str(executable), *(arguments or [])]
        if stdout == "closed":
            command = ["/bin/sh", "-c", 'exec "$0" "$@" >&-', str(executable), *(arguments or [])]
        command = list(prefix or []) + command

        popen_stdout = None
        self._read_fd: int | None = None
        self._file: Path | None = None
        if stdout == "pipe":
            self._read_fd, popen_stdout = os.pipe()
        elif stdout == "reader-gone":
            reader, popen_stdout = os.pipe()
            os.close(reader)
        elif stdout == "closed":
            popen_stdout = subprocess.DEVNULL  # closed by the sh wrapper before the exec
        else:
            self._file = Path(stdout)
            popen_stdout = open(self._file, "wb")

        self._stderr_handle = open(stderr, "wb") if stderr else subprocess.DEVNULL
        self.started = time.monotonic()
        self.process = subprocess.Popen(
            command, env=self.env, cwd=self.cwd, stdin=terminal if terminal is not None else stdin,
            stdout=popen_stdout, stderr=self._stderr_handle, pass_fds=pass_fds,
            start_new_session=terminal is not None,
            preexec_fn=_take_controlling_terminal if terminal is not None else None)
        if isinstance(popen_stdout, int) and popen_stdout >= 0:
            os.close(popen_stdout)
        elif hasattr(popen_stdout, "close"):
            popen_stdout.close()

        self._reader = None
        if self._read_fd is not None or self._file is not None:
            self._reader = threading.Thread(target=self._read_pipe if self._read_fd is not None
                                            else self._watch_file, daemon=True)
            self._reader.start()

    @property
    def pid(self) -> int:
        return self.process.pid

    # -- capture -----------------------------------------------------------------------------
    def _take(self, chunk: bytes, when: float) -> None:
        with self._condition:
            self._buffer += chunk
            while b"\n" in self._buffer:
                line, self._buffer = self._buffer.split(b"\n", 1)
                self.lines.append((when, line + b"\n"))
            self._condition.notify_all()

    def _end(self) -> None:
        with self._condition:
            self._ended = True
            self._condition.notify_all()

    def _read_pipe(self) -> None:
        assert self._read_fd is not None
        try:
            while True:
                chunk = os.read(self._read_fd, 65536)
                if not chunk:
                    break
                self._take(chunk, time.monotonic())
        finally:
            os.close(self._read_fd)
            self._end()

    def _watch_file(self) -> None:
        assert self._file is not None
        with open(self._file, "rb") as handle:
            while True:
                chunk = handle.read()
                if chunk:
                    self._take(chunk, time.monotonic())
                elif self.process.poll() is not None:
                    rest = handle.read()
                    if rest:
                        self._take(rest, time.monotonic())
                    break
                else:
                    time.sleep(0.002)
        self._end()

    @property
    def output(self) -> bytes:
        with self._condition:
            return b"".join(line for _, line in self.lines) + self._buffer

    @staticmethod
    def _as_line(line: str | bytes) -> bytes:
        wanted = line.encode() if isinstance(line, str) else line
        return wanted if wanted.endswith(b"\n") else wanted + b"\n"

    def time_of(self, line: str | bytes) -> float:
        """The arrival time of the first line equal to line (the line feed may be left off)."""
        wanted = self._as_line(line)
        for when, seen in self.lines:
            if seen == wanted:
                return when
        raise AssertionError(f"line {wanted!r} not written; output was:\n{self.output!r}")

    def wait_for_line(self, line: str | bytes, timeout: float) -> float:
        """Waits for a line as time_of() finds it and gives its arrival time."""
        wanted = self._as_line(line)
        deadline = time.monotonic() + timeout
        with self._condition:
            while True:
                for when, seen in self.lines:
                    if seen == wanted:
                        return when
                remaining = deadline - time.monotonic()
                if self._ended or remaining <= 0:
                    raise AssertionError(
                        f"line {wanted!r} did not come within {timeout} s; output was:\n{self.output!r}")
                self._condition.wait(remaining)

    def wait_for_ui(self, timeout: float = 30.0) -> float:
        return self.wait_for_line(UI_LINE, timeout)

    def transcript(self) -> bytes:
        """The output up to and including the last start-up line; what follows is the window's."""
        with self._condition:
            kept = []
            for _, line in self.lines:
                kept.append(line)
                if line == UI_LINE:
                    return b"".join(kept)
            return b"".join(kept) + self._buffer

    # -- end ---------------------------------------------------------------------------------
    def finish(self, ui_seen_at: float | None = None) -> None:
        """Lets the program end by itself for a few seconds after its last start-up line, then
        kills it (and whatever it still has as children); reaps it in every case. Without a
        captured output, ui_seen_at tells when that line was seen by other means."""
        if self._finished:
            return
        self._finished = True
        ui_at = next((when for when, line in self.lines if line == UI_LINE), ui_seen_at)
        if ui_at is not None and self.process.poll() is None:
            try:
                self.process.wait(timeout=max(0.0, ui_at + GRACE_AFTER_UI - time.monotonic()))
            except subprocess.TimeoutExpired:
                pass
        if self.process.poll() is None:
            tree = procfs.descendants_of(self.process.pid)
            for pid in [self.process.pid, *tree]:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
        self.process.wait()
        if self._reader is not None:
            self._reader.join(timeout=5.0)
        if hasattr(self._stderr_handle, "close"):
            self._stderr_handle.close()

    def __enter__(self) -> "ShellRun":
        return self

    def __exit__(self, *exc) -> None:
        self.finish()
