"""The started timing server belongs to nobody: not a child of the program, in a session of
its own without a terminal, with null standard streams, nothing else inherited but the
environment, and alive after the program has ended.

One start serves all checks. The program is started the way a terminal would start it, as
a session leader with a controlling terminal, and with an extra open descriptor, so that
whatever the server wrongly takes over from it shows."""

import os
import signal
import time

import pytest

from zelvarion_testing import console, net, procfs
from zelvarion_testing.program import Workspace, base_environment

MARKERS = {
    "ZELVARION_TEST_MARKER": "race day = \"Ziel\" 'Nord'\nsecond line",
    "ZELVARION_TEST_EMPTY": "",
}


@pytest.fixture(scope="module")
def start(binary):
    if not net.wait_for_port("refused", timeout=3.0):
        pytest.fail("127.0.0.1:8787 still answers before the start", pytrace=False)
    workspace = Workspace(binary)
    master, terminal = os.openpty()
    extra_read, extra_write = os.pipe()
    try:
        # server.js only in the parent folder: the server must still work in the program folder.
        program = workspace.program_folder("Lauf 1/program")
        script = program.parent / "server.js"
        script.write_text("// server\n")
        # It answers late enough to look at the program while it waits.
        runtime = workspace.fake_runtime(program / "portable-node" / "node", listen_after=1.5)
        env = base_environment(**MARKERS)

        with workspace.run(program, env=env, terminal=terminal, pass_fds=(extra_write,),
                           stderr=workspace.root / "stderr") as run:
            os.close(terminal)
            run.wait_for_line(console.WAITING, timeout=10)
            shell = procfs.proc_stat(run.pid)
            shell_fds = procfs.fd_targets(run.pid)
            shell_status = open(f"/proc/{run.pid}/status").read()
            children_while_waiting = procfs.children_of(run.pid)
            run.wait_for_ui(timeout=15)
        # The program has ended (by itself or killed); hang up its terminal as well.
        os.close(master)
        master = -1

        runs = runtime.runs()
        server_pid = runs[0]["pid"] if runs else None
        # A server still in the program's session or group would have had SIGHUP by now.
        deadline = time.monotonic() + 1.0
        while server_pid and procfs.is_alive(server_pid) and time.monotonic() < deadline:
            time.sleep(0.02)
        yield {
            "workspace": workspace, "program": program, "script": script, "runtime": runtime,
            "env": env, "run": run, "runs": runs, "shell": shell, "shell_fds": shell_fds,
            "shell_status": shell_status, "children_while_waiting": children_while_waiting,
            "extra_fd": extra_write, "server_alive_after": server_pid and procfs.is_alive(server_pid),
            "server_stat_after": server_pid and procfs.proc_stat(server_pid),
            "port_after": net.connect_outcome(),
        }
    finally:
        if master >= 0:
            os.close(master)
        os.close(extra_read)
        os.close(extra_write)
        workspace.cleanup()


def the_server(start) -> dict:
    assert len(start["runs"]) == 1, f"expected one start of the runtime, got {start['runs']}"
    return start["runs"][0]


def test_transcript_names_the_started_server(start):
    server = the_server(start)
    assert start["run"].transcript() == console.started_and_ready(
        str(start["runtime"].path), str(start["script"]), server["pid"])


def test_server_is_no_child_of_the_program(start):
    server, shell = the_server(start), start["shell"]
    assert server["ppid"] != shell.pid
    assert start["server_stat_after"].ppid != shell.pid
    # No child at all while it waits: neither the server nor an unreaped helper (zombie).
    assert start["children_while_waiting"] == []


def test_server_has_a_session_of_its_own_and_no_terminal(start):
    server, shell = the_server(start), start["shell"]
    assert shell.tty_nr != 0, "set-up: the program should have had a controlling terminal"
    assert server["sid"] != shell.session
    assert server["pgrp"] != shell.pgrp
    assert server["tty_nr"] == 0


def test_server_has_null_streams_and_nothing_else_of_the_program(start):
    server = the_server(start)
    # Set-up: the program itself had the terminal, a pipe and the extra descriptor.
    assert start["shell_fds"][0].startswith("/dev/pts/")
    assert start["shell_fds"][1].startswith("pipe:")
    assert start["extra_fd"] in start["shell_fds"]
    assert server["fds"] == {"0": "/dev/null", "1": "/dev/null", "2": "/dev/null"}


def test_server_works_in_the_program_folder_with_two_arguments(start):
    server = the_server(start)
    assert server["program"] == str(start["runtime"].path)
    assert server["arguments"] == [str(start["script"]), "8787"]
    assert server["cwd"] == str(start["program"])


def test_server_inherits_the_environment_unchanged(start):
    server = the_server(start)
    received = sorted(entry for entry in server["environ"].split(b"\0") if entry)
    given = sorted(os.fsencode(f"{key}={value}") for key, value in start["env"].items())
    assert received == given


def test_server_gets_default_signal_handling(start):
    server = the_server(start)
    masks = procfs.signal_masks(server["status"])
    assert not masks["SigIgn"] & procfs.signal_bit(signal.SIGPIPE), \
        "the program's own ignored SIGPIPE reached the server"
    assert masks["SigBlk"] == 0


def test_server_outlives_the_program(start):
    assert start["run"].process.poll() is not None, "set-up: the program should have ended"
    assert start["server_alive_after"], "the server died with the program or its terminal"
    assert start["port_after"] == "accepted"
