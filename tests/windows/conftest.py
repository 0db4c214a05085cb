"""The Windows program under Wine: a Wine prefix made once per test run, a program folder per
test, and port 8787 as this test run's own."""

from __future__ import annotations

import contextlib
import json
import os
import socket
import shutil
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field
from pathlib import Path
from typing import Callable

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))

from zelvarion_testing import gui, net, procfs  # noqa: E402

RUN_TIMEOUT = 60.0
# The message box of a start without the WebView2 runtime (src/console/runtime_missing_notice.h).
RUNTIME_MISSING_TITLE = "Zelvarion kann nicht starten"


def answer_question(key: str, timeout: float = gui.WINDOW_TIMEOUT,
                    title: str = gui.QUESTION_TITLE) -> None:
    """Waits for the close question (or another box of that title) and presses key in it until
    it is gone. Wine takes a moment after the window manager made the box active before its own
    focus is in the box, and a key that comes earlier is dropped; a box that took the key is
    gone for good."""
    box = gui.wait_until(
        lambda: next((w for w in gui.managed_windows() if w.title == title), None),
        timeout, f"the box {title!r}")

    def gone() -> bool:
        return not any(w.id == box.id for w in gui.managed_windows())

    for _ in range(5):
        try:
            gui.press(box, key)
        except (AssertionError, RuntimeError):
            if gone():  # it took an earlier press after all
                return
            raise
        try:
            gui.wait_until(gone, 3.0, "the question gone")
            return
        except AssertionError:
            continue
    raise AssertionError(f"the box {title!r} did not take {key!r}")


def windows_path(path: Path) -> str:
    """The path as the program sees it under Wine, whose drive Z: is the root folder."""
    return "Z:" + str(path).replace("/", "\\")


@dataclass
class WindowsBuild:
    folder: Path

    @property
    def program(self) -> Path:
        return self.folder / "src" / "zelvarion.exe"

    @property
    def webview2_loader(self) -> Path:
        return self.folder / "src" / "WebView2Loader.dll"

    @property
    def stand_in_runtime(self) -> Path:
        return self.folder / "tests" / "windows" / "stand_in_runtime.exe"

    @property
    def message_box_reader(self) -> Path:
        return self.folder / "tests" / "windows" / "message_box_reader.exe"

    @property
    def foreground_reader(self) -> Path:
        return self.folder / "tests" / "windows" / "foreground_reader.exe"

    @property
    def question_box(self) -> Path:
        return self.folder / "tests" / "windows" / "question_box.exe"

    @property
    def stand_in_webview2(self) -> Path:
        return self.folder / "tests" / "windows" / "stand_in_webview2.dll"

    @property
    def loop_tests(self) -> Path:
        return self.folder / "tests" / "windows" / "win32_loop_tests.exe"

    @property
    def shell_tests(self) -> Path:
        return self.folder / "tests" / "windows" / "win32_shell_tests.exe"

    @property
    def console_tests(self) -> Path:
        return self.folder / "tests" / "windows" / "win32_console_tests.exe"

    @property
    def window_tests(self) -> Path:
        return self.folder / "tests" / "windows" / "win32_window_tests.exe"

    @property
    def webview2_tests(self) -> Path:
        return self.folder / "tests" / "windows" / "win32_webview2_tests.exe"

    @property
    def text_without_icu_tests(self) -> Path:
        return self.folder / "tests" / "windows" / "win32_text_without_icu_tests.exe"

    @property
    def link_opening(self) -> Path:
        return self.folder / "tests" / "windows" / "link_opening.exe"

    @property
    def link_handler(self) -> Path:
        return self.folder / "tests" / "windows" / "link_handler.exe"

    @property
    def os_test_child(self) -> Path:
        return self.folder / "tests" / "os" / "os_test_child.exe"

    @property
    def os_layer_tests(self) -> Path:
        return self.folder / "tests" / "os" / "os_layer_tests.exe"


@dataclass
class Run:
    returncode: int
    stdout: bytes
    stderr: bytes
    # The title and message of the runtime-missing box the program showed (and the test
    # pressed OK in), one text a line; empty where it showed none.
    runtime_missing_box: list[str] = field(default_factory=list)


class Started(subprocess.Popen):
    """A program started without waiting for its end (a Popen), its output collected in files
    for `finish`."""

    def __init__(self, arguments: list[str], output, errors, **options):
        self._output = output
        self._errors = errors
        super().__init__(arguments, stdout=output, stderr=errors, **options)

    def finish(self, timeout: float = RUN_TIMEOUT) -> Run:
        """Waits for the program's end and returns what it wrote; past the timeout it is killed
        and TimeoutExpired raised, as `Wine.run` does."""
        try:
            self.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.end()
            raise
        return self._collected()

    def output_so_far(self) -> bytes:
        """What the program has written to standard output until now, while it runs."""
        return os.pread(self._output.fileno(), 1 << 20, 0)

    def errors_so_far(self) -> str:
        """What the program has written to standard error until now, while it runs."""
        return os.pread(self._errors.fileno(), 1 << 20, 0).decode("utf-8", errors="replace")

    def end(self) -> Run:
        """Kills the program if it still runs and returns what it wrote."""
        if self.poll() is None:
            self.kill()
            self.wait()
        return self._collected()

    def _collected(self) -> Run:
        if self._output.closed:
            raise RuntimeError("the program's output was collected already")
        with self._output, self._errors:
            self._output.seek(0)
            self._errors.seek(0)
            return Run(self.returncode, self._output.read(), self._errors.read())


class BoxWatch:
    """Waits beside a run for the runtime-missing box, reads it and presses OK in it, as a user
    would; `texts` ends the watch. It needs a display: without one Wine shows no box."""

    def __init__(self, wine: "Wine"):
        self._process = None
        reader = wine.message_box_reader
        if reader is None or "DISPLAY" not in os.environ:
            return
        self._process = subprocess.Popen(["wine", str(reader), RUNTIME_MISSING_TITLE],
                                         env=wine.environment, stdin=subprocess.PIPE,
                                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)

    def texts(self) -> list[str]:
        if self._process is None:
            return []
        try:
            # Its standard input closed, it ends where no box came.
            output, _ = self._process.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            self._process.kill()
            output, _ = self._process.communicate()
        # Its texts are written before it presses OK; once the box is gone it may be ended by
        # its input's end before it returns.
        return output.decode("utf-8", errors="replace").splitlines()


class Wine:
    def __init__(self, prefix: Path, message_box_reader: Path | None = None):
        # The helper that meets a message box the program shows.
        self.message_box_reader = message_box_reader
        self.environment = {
            key: value for key, value in os.environ.items() if not key.startswith("WINE")
        }
        self.environment.update({
            "WINEPREFIX": str(prefix),
            "WINEDEBUG": "-all",
            # No offer to install Mono or Gecko, which would wait for an answer.
            "WINEDLLOVERRIDES": "mscoree,mshtml=",
            # No session bus: nothing may be started on the desktop's behalf outside the
            # test's reach.
            "DBUS_SESSION_BUS_ADDRESS": "disabled:",
        })

    @property
    def system_folder(self) -> Path:
        """The prefix's Windows system folder, where its own programs (cmd.exe, cscript.exe)
        are."""
        return Path(self.environment["WINEPREFIX"]) / "drive_c" / "windows" / "system32"

    def boot(self) -> None:
        subprocess.run(["wineboot", "--init"], env=self.environment, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
        self.end_all()

    def run(self, program: Path, extra_path: Path | None = None,
            stdout: int | str | None = None, arguments: list[str] = ()) -> Run:
        """Runs the program to its end. stdout, when given, is a descriptor that replaces the
        file collecting standard output, or "closed" for none at all (Run.stdout is then
        empty)."""
        environment = dict(self.environment)
        if extra_path is not None:
            environment["WINEPATH"] = windows_path(extra_path)
        # Files, not pipes: under Wine a started process holds the Unix descriptors of its
        # starter, so a pipe would stay open for as long as the timing server runs.
        with tempfile.TemporaryFile() as output, tempfile.TemporaryFile() as errors:
            watch = BoxWatch(self)
            try:
                finished = subprocess.run(["wine", str(program), *arguments], cwd=program.parent,
                                          env=environment, stdin=subprocess.DEVNULL,
                                          stdout=output if stdout in (None, "closed") else stdout,
                                          stderr=errors, timeout=RUN_TIMEOUT,
                                          preexec_fn=(lambda: os.close(1)) if stdout == "closed"
                                          else None)
            finally:
                box = watch.texts()
            output.seek(0)
            errors.seek(0)
            return Run(finished.returncode, output.read() if stdout is None else b"",
                       errors.read(), box)

    def start(self, program: Path, extra_path: Path | None = None,
              arguments: list[str] = ()) -> Started:
        """Starts the program and returns at once; `finish` on the answer waits for its end."""
        environment = dict(self.environment)
        if extra_path is not None:
            environment["WINEPATH"] = windows_path(extra_path)
        # Files, not pipes, for the same reason as in `run`.
        output = tempfile.TemporaryFile()
        errors = tempfile.TemporaryFile()
        try:
            return Started(["wine", str(program), *arguments], output, errors, cwd=program.parent,
                           env=environment, stdin=subprocess.DEVNULL)
        except BaseException:
            output.close()
            errors.close()
            raise

    def end_all(self) -> None:
        """Ends every process of the prefix, the started runtimes and the Wine server. A Wine
        service that was starting while the server went (winedevice.exe) brings a new server up;
        so the ending is repeated until no process of the prefix is left."""
        for _ in range(10):
            subprocess.run(["wineserver", "-k"], env=self.environment, check=False,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            subprocess.run(["wineserver", "-w"], env=self.environment, check=False, timeout=30)
            # A service may still be on its way up when the server goes and bring a new one up
            # a moment later: the prefix counts as ended once it stays empty for a while.
            if self.stays_empty():
                return

    def stays_empty(self, looks: int = 10) -> bool:
        for _ in range(looks):
            if self.running():
                return False
            time.sleep(0.2)
        return True

    def processes_of(self, program: Path) -> list[int]:
        """The live processes running the program: Wine shows a process's Windows command line,
        which names it, as its own."""
        name = windows_path(program).lower().encode()
        # Its own name first, quoted or not; another's argument is not it.
        return live_processes(
            "cmdline", lambda cmdline: cmdline.lower().lstrip(b'"').startswith(name))

    def running(self) -> list[int]:
        """The live processes of this prefix: those whose environment names it."""
        marker = b"WINEPREFIX=" + self.environment["WINEPREFIX"].encode()
        return live_processes("environ", lambda environ: marker in environ.split(b"\0"))


def live_processes(entry: str, matches: Callable[[bytes], bool]) -> list[int]:
    """The processes, not yet ended, whose /proc entry (cmdline, environ) matches."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if not matches(Path(f"/proc/{pid}/{entry}").read_bytes()):
                continue
            with open(f"/proc/{pid}/stat") as stat:
                state = stat.read().rsplit(")", 1)[1].split()[0]
        except OSError:
            continue
        if state not in ("Z", "X"):
            found.append(int(pid))
    return found


@pytest.fixture(scope="session")
def windows_build() -> WindowsBuild:
    folder = os.environ.get("ZELVARION_WINDOWS_BUILD")
    if not folder:
        pytest.fail("ZELVARION_WINDOWS_BUILD names the folder of `make windows`", pytrace=False)
    build = WindowsBuild(Path(folder))
    for path in (build.program, build.stand_in_runtime, build.question_box, build.os_layer_tests,
                 build.message_box_reader):
        if not path.is_file():
            pytest.fail(f"{path} is missing: run `make windows` first", pytrace=False)
    return build


@pytest.fixture(scope="session", autouse=True)
def private_network() -> None:
    if not procfs.in_private_namespace():
        pytest.fail("the Wine tests need a private network namespace: run them as "
                    "tests/run-isolated /usr/bin/python3 -m pytest ...", pytrace=False)


@pytest.fixture(scope="session")
def wine_prefix(tmp_path_factory, windows_build: WindowsBuild) -> Wine:
    wine = Wine(tmp_path_factory.mktemp("wine-prefix"), windows_build.message_box_reader)
    wine.boot()
    yield wine
    wine.end_all()


@pytest.fixture
def wine(wine_prefix: Wine) -> Wine:
    if not net.wait_for_port("refused", timeout=3.0):
        pytest.fail("127.0.0.1:8787 still answers: a server of an earlier test was left running",
                    pytrace=False)
    yield wine_prefix
    # The runtimes the program started outlive it by design.
    wine_prefix.end_all()


@pytest.fixture
def program_folder(tmp_path: Path, windows_build: WindowsBuild):
    """Makes a program folder of the given name with the program and, as it ships, the WebView2
    loader in it."""
    def make(name: str = "app", loader: bool = True) -> Path:
        folder = tmp_path / name
        folder.mkdir()
        shutil.copy(windows_build.program, folder / "zelvarion.exe")
        if loader:
            shutil.copy(windows_build.webview2_loader, folder / "WebView2Loader.dll")
        return folder
    return make


CHROMIUM_DRIVER = Path(__file__).with_name("chromium_driver.py")


@dataclass
class ChromiumDriver:
    """The Chromium behind the stand-in runtime (chromium_driver.py): `mode` is the stand-in's
    mode line that sends it there; `run` runs a script in the program's page as DevTools would,
    for what a test cannot do through the window; the page's renderer or the browser can be
    ended as a crash would."""
    port: int
    control_port: int

    @property
    def mode(self) -> str:
        return f"chromium 127.0.0.1:{self.port}"

    def run(self, script: str, timeout: float = RUN_TIMEOUT):
        """The script's value in the latest page of the latest program."""
        return self._ask({"script": script}, timeout)

    def add_script(self, script: str) -> None:
        """Runs the script in every later document of the latest page, before its own."""
        self._ask({"action": "add-script", "script": script})

    def crash_renderer(self) -> None:
        self._ask({"action": "crash-renderer"})

    def end_browser(self) -> None:
        self._ask({"action": "end-browser"})

    def downloads(self) -> dict[str, str]:
        """The files Chromium finished downloading for the latest program, with their text."""
        return self._ask({"action": "downloads"})

    def _ask(self, asked: dict, timeout: float = RUN_TIMEOUT):
        with socket.create_connection(("127.0.0.1", self.control_port), timeout=timeout) as link:
            link.sendall(json.dumps(asked).encode() + b"\n")
            answer = json.loads(link.makefile("rb").readline())
        if "error" in answer:
            raise AssertionError(f"the driver could not: {answer['error']}")
        return answer["result"]


def chromium_processes_here() -> list[int]:
    """The Chromium processes of this test's network namespace (other tests' may run beside)."""
    own = os.readlink("/proc/self/ns/net")
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if (os.readlink(f"/proc/{pid}/ns/net") == own
                    and b"zelvarion-chromium-" in Path(f"/proc/{pid}/cmdline").read_bytes()):
                found.append(int(pid))
        except OSError:
            continue
    return found


@contextlib.contextmanager
def chromium_driver_with(*options: str):
    """The driver with its options and a temporary folder (TMPDIR) of its own, ended by its
    standard input's end, as run-windows ends it. (The folder is a short one in the system's:
    Chromium keeps a socket there, whose path is bounded.)"""
    temporary = Path(tempfile.mkdtemp(prefix="zelvarion-driver-"))
    process = subprocess.Popen([sys.executable, str(CHROMIUM_DRIVER), "--until-stdin-closes",
                                *options], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               text=True, env={**os.environ, "TMPDIR": str(temporary)})
    ports = [process.stdout.readline() for _ in range(2)]
    assert ports[0].startswith("listening 127.0.0.1:"), ports
    assert ports[1].startswith("control 127.0.0.1:"), ports
    yield ChromiumDriver(*(int(line.rsplit(":", 1)[1]) for line in ports))
    process.stdin.close()
    assert process.wait(timeout=30) == 0
    # No Chromium outlives the driver, and nothing of either is left in the temporary folder.
    assert chromium_processes_here() == []
    left = list(temporary.iterdir())
    shutil.rmtree(temporary)
    assert left == []


@pytest.fixture
def chromium_driver():
    with chromium_driver_with() as driver:
        yield driver


@pytest.fixture
def timing_server(tmp_path):
    """The real timing server (server.js under Debian's Node.js) on this test's port 8787, its
    data in a folder of the test's own."""
    server = subprocess.Popen(["node", str(Path(__file__).resolve().parents[2] / "timing-server"
                                           / "server.js")],
                              env={**os.environ, "ZELVARION_DATA_DIR": str(tmp_path / "data")},
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    assert net.wait_for_port("accepted", RUN_TIMEOUT)
    yield server
    server.terminate()
    server.wait()
