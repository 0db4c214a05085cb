"""The Windows program's window and web view, with the stand-in runtime playing the engine (no
WebView2 runtime runs under Wine): the main window from its record, the app origin served from
memory, the hand-over to the timing server's page and back, the close question, and a failed
render or browser process. The timing server is a listener of the test's own."""

from __future__ import annotations

import os
import shutil
import subprocess
import sys
import threading
from pathlib import Path

import pytest

from conftest import Wine, WindowsBuild, answer_question, windows_path
from webview2_stand_in import StandIn
from zelvarion_testing import console, gui, net

ROOT = Path(__file__).resolve().parents[2]
APP_ROOT = "https://kovra.localhost/"
TIMING_PAGE = "http://localhost:8787/"
CANNOT_CONNECT = 12  # COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT
# COREWEBVIEW2_WEB_ERROR_STATUS values of a server that was reached, but whose page the runtime
# does not show.
REACHED_BUT_NOT_SHOWN = {
    "certificate-common-name": 1, "certificate-expired": 2, "client-certificate": 3,
    "certificate-revoked": 4, "certificate-invalid": 5, "credentials-required": 17,
    "proxy-credentials-required": 18,
}


@pytest.fixture
def display() -> None:
    if "DISPLAY" not in os.environ:
        pytest.fail("the window tests need a display: run under tests/run-with-display", pytrace=False)


class Started:
    def __init__(self, wine: Wine, windows_build: WindowsBuild, folder: Path,
                 arguments: list[str] = ()):
        self.folder = folder
        StandIn(folder).install(windows_build)
        self.process = wine.start(folder / "zelvarion.exe", arguments=arguments)
        self.engine = StandIn(folder, self.process)
        self.engine.wait_for_call(f"navigate {APP_ROOT}", timeout=60)

    @property
    def finished(self) -> bool:
        return self.process._output.closed

    def main_window(self) -> gui.Window:
        return gui.wait_until(
            lambda: next((w for w in gui.managed_windows() if w.title == gui.TITLE), None),
            gui.WINDOW_TIMEOUT, "the main window")


@pytest.fixture
def started(wine: Wine, windows_build: WindowsBuild, program_folder, display):
    with net.TcpListener() as listener:
        run = Started(wine, windows_build, program_folder())
        run.server = listener  # the timing server's port, answering until a test stops it
        yield run
        if not run.finished:
            # What the program said on standard error usually explains a failure.
            sys.stderr.write(run.process.end().stderr.decode(errors="replace"))


def test_the_main_window_and_its_web_view_are_made_from_the_record(started: Started):
    window = started.main_window()
    assert gui.is_maximized(window)
    # The window class carries the program's icon group (its content is checked in the
    # executable's resources); Wine hands it to the desktop in its own colours.
    assert gui.icons(window)
    calls = started.engine.calls()
    assert 'controller for window "Zelvarion"' in calls
    # Set up before the first page: no developer tools, no host objects, the message channel on.
    first_navigation = calls.index(f"navigate {APP_ROOT}")
    setup = calls[:first_navigation]
    # Every request of the origin, a worker's too (source kinds ALL), and the bridge script in place before the first page: the runtime says so
    # only through the script's completion.
    for setting in ("settings AreDevToolsEnabled=0", "settings AreHostObjectsAllowed=0",
                    "settings IsWebMessageEnabled=1", f"filter {APP_ROOT}* 0 kinds 4294967295",
                    "script ready"):
        assert setting in setup, (setting, calls)
    assert "navigate before the added script is ready" not in calls
    assert not any(call.startswith("settings UserAgent=") for call in calls)
    # The web view fills the window's client area once the window is maximized.
    box = gui.client_box(window)
    filled = f"bounds 0 0 {box.width} {box.height}"
    calls = started.engine.wait_for_call(
        lambda calls: [c for c in calls if c.startswith("bounds ")][-1] == filled)
    assert "visible 0" not in calls


def test_the_app_origin_is_served_from_memory(started: Started):
    answer = started.engine.command(f"request {APP_ROOT}")
    assert answer.lines[0] == "status 200 OK"
    assert answer.lines[1].startswith("headers Content-Type: text/html"), answer.lines
    assert answer.body == (ROOT / "dist" / "index.html").read_bytes()
    assert started.engine.command(f"request {APP_ROOT}index.html").body == answer.body

    missing = started.engine.command(f"request {APP_ROOT}nicht-da.js")
    assert missing.lines[0] == "status 404 Not Found"
    assert missing.body == b"Not Found"
    # Other origins go to the network as they are.
    assert started.engine.command(f"request {TIMING_PAGE}").text == "not filtered"


def test_a_timing_page_that_cannot_be_reached_sends_the_window_back_to_the_start_page(
        started: Started):
    started.server.stop()  # nobody answers on the timing server's port
    started.engine.command(f"navigation-starting {TIMING_PAGE}")
    before = len(started.engine.calls())
    started.engine.command(f"complete fail {CANNOT_CONNECT}")
    started.engine.wait_for_call(lambda calls: f"navigate {APP_ROOT}" in calls[before:], timeout=10)


def test_a_timing_page_that_cannot_be_reached_shows_the_error_page_first(started: Started):
    started.server.stop()  # nobody answers on the timing server's port
    started.engine.command(f"commit {APP_ROOT}")
    started.engine.command(f"navigation-starting {TIMING_PAGE}")
    before = len(started.engine.calls())
    started.engine.command(f"complete fail {CANNOT_CONNECT}")
    # The runtime's error page commits under the failed address; it is no page of the timing
    # server's, so the start page follows all the same.
    calls = started.engine.wait_for_call(
        lambda calls: in_order(calls[before:], f"error page {TIMING_PAGE}", f"navigate {APP_ROOT}"),
        timeout=10)
    assert "nicht erreichbar" in started.process.end().stderr.decode(), calls


def stays_on_the_timing_page(started: Started, before: int) -> None:
    # The program's own posted work runs before the stand-in's next look for a command.
    started.engine.command(f"request {APP_ROOT}")
    assert f"navigate {APP_ROOT}" not in started.engine.calls()[before:]
    assert "nicht erreichbar" not in started.process.end().stderr.decode()


# IsSuccess is false for a 4xx status and true for a 5xx one; either way the server answered.
@pytest.mark.parametrize("status", [404, 503])
def test_a_timing_page_with_an_http_error_status_was_reached_and_stays(
        started: Started, status: int):
    started.server.stop()  # what the runtime says decides, not a check of the port
    started.engine.command(f"navigation-starting {TIMING_PAGE}")
    before = len(started.engine.calls())
    started.engine.command(f"complete http {status}")
    stays_on_the_timing_page(started, before)


@pytest.mark.parametrize("status", REACHED_BUT_NOT_SHOWN.values(), ids=REACHED_BUT_NOT_SHOWN)
def test_a_timing_page_refused_for_its_certificate_or_credentials_is_no_lost_server(
        started: Started, status: int):
    started.server.stop()  # what the runtime says decides, not a check of the port
    started.engine.command(f"navigation-starting {TIMING_PAGE}")
    before = len(started.engine.calls())
    # No response the program could read: only the status says the server was there.
    started.engine.command(f"complete fail {status}")
    assert f"error page {TIMING_PAGE}" in started.engine.calls()[before:]
    stays_on_the_timing_page(started, before)


@pytest.mark.parametrize("by", ["user", "page"])
def test_pages_open_no_windows_of_their_own(started: Started, by: str):
    command = "new-window https://example.org/" + (" user" if by == "user" else "")
    assert started.engine.command(command).text == "handled"
    assert f"new window https://example.org/ by the {by} handled" in started.engine.calls()
    assert len([w for w in gui.managed_windows() if w.title == gui.TITLE]) == 1


@pytest.mark.parametrize("how", ["frame", "page"])
def test_closing_asks_first_and_yes_ends_the_program(started: Started, how: str):
    window = started.main_window()

    def ask():
        if how == "frame":
            gui.request_close(window)
        else:  # the page's window.close(); answered once the question is
            started.engine.send("close-requested")

    ask()
    answer_question("Return")  # No is the default
    assert started.process.poll() is None
    assert any(w.title == gui.TITLE for w in gui.managed_windows())

    ask()
    answer_question("y")
    run = started.process.finish(timeout=30)
    assert run.returncode == 0, run
    assert run.stdout.endswith(gui.CLOSED_LINE), run.stdout
    assert "controller closed" in started.engine.calls()
    # The timing server is left as it was.
    assert net.connect_outcome() == "accepted"


def test_a_page_may_close_its_window_only_while_its_history_holds_one_document(
        started: Started):
    window = started.main_window()
    started.engine.command(f"commit {APP_ROOT}")
    # Called twice at once: the runtime raises it once, and the program asks once.
    assert started.engine.command("close-requested 2").text == "done"
    answer_question("Return")  # No
    assert "window.close() dropped" in started.engine.calls()
    assert not any(w.title == gui.QUESTION_TITLE for w in gui.managed_windows())
    # After the hand-over the page's window.close() does nothing; the window's close button
    # still asks, and the program goes on after No.
    started.engine.command(f"commit {TIMING_PAGE}")
    assert started.engine.command("close-requested").text == "not allowed"
    gui.request_close(window)
    answer_question("Return")
    assert started.process.poll() is None
    assert any(w.title == gui.TITLE for w in gui.managed_windows())


def test_a_failed_render_process_is_reloaded(started: Started):
    # A process that ends before any page was shown ends the start instead.
    started.engine.command(f"commit {APP_ROOT}")
    started.engine.send("process-failed 1")  # RENDER_PROCESS_EXITED
    started.engine.wait_for_call("reload", timeout=10)


def test_a_busy_page_is_said_once_and_kept(started: Started):
    started.engine.command(f"commit {APP_ROOT}")
    # The runtime repeats RENDER_PROCESS_UNRESPONSIVE every few seconds while a script runs.
    for _ in range(3):
        started.engine.command("process-failed 2")
    started.engine.command(f"request {APP_ROOT}")
    assert "reload" not in started.engine.calls()
    assert started.process.poll() is None
    stderr = started.process.end().stderr.decode()
    assert stderr.count("antwortet nicht") == 1, stderr


def in_order(calls: list[str], *prefixes: str) -> bool:
    """Whether calls has a call starting with each prefix, one after another."""
    at = 0
    for prefix in prefixes:
        at = next((i for i in range(at, len(calls)) if calls[i].startswith(prefix)), None)
        if at is None:
            return False
        at += 1
    return True


# ProcessFailed and BrowserProcessExited come in no promised order.
@pytest.mark.parametrize("order", ["", "exit-first"], ids=["failed-first", "exit-first"])
def test_a_lost_browser_process_gets_a_new_environment_and_web_view(started: Started, order: str):
    started.engine.command(f"commit {APP_ROOT}index.html")
    before = len(started.engine.calls())
    started.engine.send(f"process-failed 0 {order}")  # BROWSER_PROCESS_EXITED
    # The new web view shows the page the window had.
    calls = started.engine.wait_for_call(
        lambda calls: in_order(calls[before:], "browser exited", "environment ",
                               "answered with an environment", "controller made",
                               f"navigate {APP_ROOT}index.html"),
        timeout=20)
    assert "environment while a browser of its data folder exits" not in calls
    # The new web view is not reloaded: it would reload an empty page.
    started.engine.command(f"request {APP_ROOT}")
    calls = started.engine.calls()[before:]
    assert "reload" not in calls
    assert "call after browser exit" not in calls
    assert started.process.poll() is None
    assert len([w for w in gui.managed_windows() if w.title == gui.TITLE]) == 1


def test_a_start_without_the_timing_server_shows_a_notice_until_its_page_commits(
        wine: Wine, windows_build: WindowsBuild, program_folder, display):
    folder = program_folder()  # no server.js beside the program
    StandIn(folder).install(windows_build)
    process = wine.start(folder / "zelvarion.exe")
    try:
        engine = StandIn(folder, process)
        engine.wait_for_call(f"navigate {APP_ROOT}", timeout=60)

        def notices():
            return [w for w in gui.managed_windows() if w.title == gui.START_NOTICE_TITLE]

        gui.wait_until(notices, gui.WINDOW_TIMEOUT, "the notice")
        assert any(w.title == gui.TITLE for w in gui.managed_windows())
        # The start page's polling found the server: the notice goes by itself.
        engine.command(f"commit {TIMING_PAGE}")
        gui.wait_until(lambda: not notices(), 10, "the notice gone")
        assert process.poll() is None
    finally:
        run = process.end()
    assert b"server.js" in run.stdout


class ForegroundReader:
    """The titles of the windows in the foreground, as a Windows program in the same Wine
    session reads them: the first, then each change."""

    def __init__(self, wine: Wine, windows_build: WindowsBuild) -> None:
        self._process = subprocess.Popen(["wine", str(windows_build.foreground_reader)],
                                         env=wine.environment, stdin=subprocess.PIPE,
                                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self._titles: list[str] = []
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self) -> None:
        assert self._process.stdout is not None
        for line in self._process.stdout:
            self._titles.append(line.decode("utf-8", "replace").rstrip("\r\n"))

    def titles(self) -> list[str]:
        return list(self._titles)

    def end(self) -> None:
        self._process.communicate(timeout=30)
        self._reader.join(timeout=10)


def click_into(notice: gui.Window) -> None:
    """A click on the notice's text, which reaches it: it never comes forward with the keyboard
    by itself, nor when the window manager is asked to activate it. Wine then gives it the keys
    though the X focus stays with the window."""
    box = gui.client_box(notice)
    subprocess.run(["xdotool", "mousemove", "--sync", str(int(box.x + box.width / 2)),
                    str(int(box.y + box.height / 4)), "click", "1"], check=True, capture_output=True, timeout=30)


def test_the_start_notice_appears_without_taking_the_foreground(
        wine: Wine, windows_build: WindowsBuild, program_folder, display):
    folder = program_folder()  # no server.js beside the program
    StandIn(folder).install(windows_build)
    # The pointer away from where the notice appears: under Wine a notice that appears under it
    # is taken for one the user clicked.
    subprocess.run(["xdotool", "mousemove", "--sync", "0", "0"], check=True, capture_output=True, timeout=30)
    reader = ForegroundReader(wine, windows_build)
    process = wine.start(folder / "zelvarion.exe")
    try:
        engine = StandIn(folder, process)
        engine.wait_for_call(f"navigate {APP_ROOT}", timeout=60)
        (notice,) = gui.wait_until(
            lambda: [w for w in gui.managed_windows() if w.title == gui.START_NOTICE_TITLE],
            gui.WINDOW_TIMEOUT, "the notice")
        # The window has the foreground, as the program asks at start; its notice never had it.
        gui.wait_until(lambda: reader.titles() and reader.titles()[-1] == gui.TITLE, gui.WINDOW_TIMEOUT,
                       "the window in the foreground")
        assert gui.START_NOTICE_TITLE not in reader.titles(), reader.titles()
        # A click reaches the notice.
        click_into(notice)
        gui.wait_until(lambda: reader.titles()[-1] == gui.START_NOTICE_TITLE, gui.WINDOW_TIMEOUT,
                       "the clicked notice in the foreground")
        assert process.poll() is None
    finally:
        process.end()
        reader.end()


@pytest.mark.parametrize("someone_else", [False, True], ids=["started", "someone-else-started-it"])
def test_a_lost_server_is_offered_to_be_started_again_and_the_button_starts_it(
        wine: Wine, windows_build: WindowsBuild, program_folder, display, someone_else: bool):
    folder = program_folder()
    (folder / "server.js").write_text("// the stand-in runtime plays the timing server\n")
    runtime_folder = folder / "portable-node"
    runtime_folder.mkdir()
    shutil.copy(windows_build.stand_in_runtime, runtime_folder / "node.exe")
    (runtime_folder / "mode.txt").write_text("listen")
    StandIn(folder).install(windows_build)
    with net.TcpListener():
        process = wine.start(folder / "zelvarion.exe")
        try:
            engine = StandIn(folder, process)
            engine.wait_for_call(f"navigate {APP_ROOT}", timeout=60)
            engine.command(f"commit {TIMING_PAGE}")
            before = len(engine.calls())
        except BaseException:
            process.end()
            raise
    try:
        assert process.output_so_far() == console.already_running()
        # The server went: back to the start page, and after a few silent seconds the offer.
        engine.wait_for_call(lambda calls: f"navigate {APP_ROOT}" in calls[before:], timeout=30)
        engine.command(f"commit {APP_ROOT}")

        def notices():
            return [w for w in gui.managed_windows() if w.title == gui.RESTART_NOTICE_TITLE]

        (notice,) = gui.wait_until(notices, gui.WINDOW_TIMEOUT, "the offer")
        assert not (runtime_folder / "report.json").exists()

        start_up = len(process.output_so_far())
        listener = net.TcpListener() if someone_else else None
        if listener:
            listener.__enter__()
        try:
            # Enter presses the default button of the notice a click has reached; Wine may take
            # a moment before its focus is in the dialog, so Enter is pressed until the program
            # says something.
            click_into(notice)
            for _ in range(5):
                gui.type_keys("Return")
                try:
                    gui.wait_until(lambda: len(process.output_so_far()) > start_up, 5.0,
                                   "a console line after Enter")
                    break
                except AssertionError:
                    continue
            if someone_else:
                wanted = console.transcript(console.CHECKING, console.ALREADY_RUNNING)
            else:
                report = gui.wait_until(lambda: (runtime_folder / "report.json").exists(), 30,
                                        "the runtime started")
                assert report
                pid = gui.wait_until(lambda: console.STARTED_PATTERN.search(
                    process.output_so_far()[start_up:]), 30, "the server's pid").group(1)
                wanted = console.transcript(
                    console.CHECKING, console.NOT_RUNNING,
                    console.starting_with(windows_path(runtime_folder / "node.exe")),
                    console.script_line(windows_path(folder / "server.js")),
                    console.started(int(pid)), console.WAITING, console.READY)
            gui.wait_until(lambda: process.output_so_far()[start_up:] == wanted, 30,
                           "the launch's console lines")
        finally:
            if listener:
                listener.__exit__(None, None, None)
        assert (runtime_folder / "report.json").exists() != someone_else
        assert notices() == [notice]
        # The start page's polling found the server: the notice goes by itself.
        engine.command(f"commit {TIMING_PAGE}")
        gui.wait_until(lambda: not notices(), 10, "the notice gone")
        assert process.poll() is None
    finally:
        run = process.end()
    assert run.stdout.startswith(console.already_running())


def test_a_window_destroyed_while_its_web_view_is_made_gets_none(
        wine: Wine, windows_build: WindowsBuild, tmp_path: Path, display):
    # The program's own windows never go while a web view is made for them: a close waits for
    # the running task. A window of the test's own does, with the program's view creation.
    folder = tmp_path / "abort"
    folder.mkdir()
    shutil.copy(windows_build.folder / "tests" / "windows" / "view_creation_abort.exe", folder)
    stand_in = StandIn(folder)
    stand_in.install(windows_build)
    # The runtime takes its time with the controller: the window goes first.
    (folder / "webview2-hold-controllers.txt").write_text("")
    run = wine.run(folder / "view_creation_abort.exe")
    assert run.returncode == 0, run
    assert run.stdout.startswith(b"the web view cannot be made: "), run.stdout
    assert b"(0x80004004)" in run.stdout  # E_ABORT
    calls = stand_in.calls()
    # Answered while the window was destroyed, before DestroyWindow returned.
    assert in_order(calls, 'controller for window "Abgebrochen"', "controller aborted",
                    "DestroyWindow returned"), calls
    assert "controller made" not in calls


@pytest.mark.parametrize("refused, start", [
    (["AddWebResourceRequestedFilterWithRequestSourceKinds"], True),
    (["AddWebResourceRequestedFilterWithRequestSourceKinds", "AddWebResourceRequestedFilter"],
     False),
    (["add_WebResourceRequested"], False),
], ids=["documents-only", "no-filter", "no-handler"])
def test_without_its_filter_or_handler_no_web_view_shows_the_app_origin(
        wine: Wine, windows_build: WindowsBuild, program_folder, display, refused: list[str],
        start: bool):
    folder = program_folder()
    StandIn(folder).install(windows_build)
    (folder / "webview2-refuse.txt").write_text("".join(f"{name} 0x80004005\n"
                                                        for name in refused))
    with net.TcpListener():
        process = wine.start(folder / "zelvarion.exe")
        engine = StandIn(folder, process)
        if start:
            # The older filter hears the documents at least.
            try:
                engine.wait_for_call(f"navigate {APP_ROOT}", timeout=60)
            finally:
                process.end()
            assert f"filter {APP_ROOT}* 0" in engine.calls()
            return
        run = process.finish(timeout=60)
    calls = engine.calls()
    # The app origin's host would go to the network: the start fails before any page.
    assert not any(call.startswith("navigate ") for call in calls), calls
    assert "controller closed" in calls
    assert run.stderr.startswith(b"Fehler beim Starten der Anwendung: the app origin cannot be "
                                 b"served: "), run.stderr
    assert run.returncode != 0
