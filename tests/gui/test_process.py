"""Module Process in the real program: the timing server's page is refused both commands; an own
page that started a program ends the shell with "exit" (the code it names, the program ended
first, no question, the server untouched), or starts it again with "relaunch" (same arguments,
same standard output; the new instance finds the server and opens its window)."""

from __future__ import annotations

import sys
import time
from pathlib import Path

import pytest

from zelvarion_testing import console, gui, procfs
from zelvarion_testing.program import Workspace

sys.path.insert(0, str(Path(__file__).resolve().parent))

import bridge_support as bs  # noqa: E402

ARGUMENTS = ["--eins", "zwei drei"]
APP_CLOSED = "[KOVRA] App geschlossen - Server läuft weiter im Hintergrund\n".encode()


@pytest.fixture
def space():
    space = bs.test_pages_workspace()
    yield space
    space.cleanup()


def start(space: Workspace, server: bs.BridgeServer):
    env = gui.user_environment(space.root / "user")
    run = space.run(space.program_folder(), env=env, stderr=space.root / "stderr.txt", arguments=ARGUMENTS)
    run.wait_for_ui()
    return run


def assert_remote_refused(server: bs.BridgeServer) -> None:
    remote = server.wait_for_report("remote", 30)
    refusal = bs.scope_refusal(bs.SERVER_URL)
    for name in ("exit", "relaunch"):
        answer = remote[name]
        assert set(answer) == {"error"} and bs.matches(refusal, answer["error"]), (name, answer)


def test_exit_ends_the_started_program_then_the_shell_with_its_code(space):
    server = bs.BridgeServer(root_page="process-remote.html", plan={"action": "exit", "exitCode": 3}).start()
    try:
        run = start(space, server)
        assert_remote_refused(server)
        child = server.wait_for_report("child", 30)["pid"]
        assert gui.wait_for_exit(run) == 3
        assert not procfs.is_alive(child), "the program the page started outlived the shell"
        # No question, no closing line (no window closed), and the server still answers.
        assert run.transcript() == console.already_running()
        assert APP_CLOSED not in run.output
        assert gui.http_status("/state") == 200
        assert "answered" not in server.reports
    finally:
        server.stop()


def test_relaunch_starts_a_second_instance_with_the_same_arguments(space):
    server = bs.BridgeServer(root_page="process-remote.html", plan={"action": "relaunch"}).start()
    try:
        run = start(space, server)
        program = str(run.executable)
        child = server.wait_for_report("child", 30)["pid"]
        # The new instance's page must not relaunch again: it only starts its program.
        server.plan = {"action": "stay"}
        assert gui.wait_for_exit(run) == 0
        assert not procfs.is_alive(child)

        def successor() -> int | None:
            for pid in procfs.processes_using(space.root):
                if pid != run.pid and procfs.cmdline_of(pid)[:1] == [program.encode()]:
                    return pid
            return None

        pid = gui.wait_until(successor, 15, "the relaunched instance")
        assert procfs.cmdline_of(pid) == [arg.encode() for arg in [program, *ARGUMENTS]]
        window = gui.wait_for_main_window(pid)
        # It writes to the same standard output, and it found the server answering.
        gui.wait_until(lambda: run.output.count(b"[KOVRA] Starte UI...\n") == 2, 15, "the second start-up")
        assert run.output == console.already_running() * 2

        # The start-up brings the window to the front and maximizes it; the question comes after.
        gui.wait_until(lambda: gui.is_maximized(window) and gui.active_window_id() == window.id, 15,
                       "the relaunched window in front")
        gui.request_close(window)
        (question,) = gui.wait_for_windows(pid, gui.QUESTION_TITLE)
        gui.press(question, "alt+y")
        gui.wait_until(lambda: not procfs.is_alive(pid), 15, "the end of the relaunched instance")
        gui.wait_until(lambda: run.output.endswith(APP_CLOSED), 5, "its closing line")
    finally:
        server.stop()
