"""How long the probes and the readiness wait take, seen from outside: the console lines'
arrival times and the connection attempts that this network namespace counts."""

import math
import socket

import pytest

from zelvarion_testing import console, net
from zelvarion_testing.net import ConnectAttempts, FilteredPort

PROBE_TIMEOUT = 0.5
READY_TIMEOUT = 10.0
POLL_INTERVAL = 0.2
# The wait tests its limit only before an attempt, so it ends within one attempt and one
# pause after the limit; with a little room for a busy machine.
WAIT_ENDS_BEFORE = 10.8
# Kernel time stamps against line arrival times, and timers that end a little early.
JITTER = 0.03


def program_with_runtime(workspace, **behaviour):
    program = workspace.program_folder()
    (program / "server.js").write_text("// server\n")
    runtime = workspace.fake_runtime(program / "portable-node" / "node", **behaviour)
    return program, runtime


def expected_attempts(attempt_duration: float) -> int:
    """Attempts start at 0, d, 2d, ... while less than the limit has passed."""
    return math.ceil(READY_TIMEOUT / attempt_duration)


def test_filtered_port_makes_each_probe_last_the_full_timeout(workspace):
    with FilteredPort() as port:
        if not port.holds_connections_pending():
            pytest.skip("this kernel refuses or accepts instead of holding connections pending")
        # Silent: the port stays filtered for the whole wait.
        program, runtime = program_with_runtime(workspace, listen_after=None)
        with ConnectAttempts() as attempts, workspace.run(program) as run:
            run.wait_for_ui(timeout=20)

    runs = runtime.runs()
    assert len(runs) == 1
    assert run.transcript() == console.started_without_answer(
        str(runtime.path), str(program / "server.js"), runs[0]["pid"])

    # Attempts are timed by the kernel; a line's arrival can only be late, never early, so the
    # lower bounds below run from an attempt to a line.
    not_running, no_answer = run.time_of(console.NOT_RUNNING), run.time_of(console.NO_ANSWER)
    first = attempts.times(before=not_running)
    assert len(first) == 1
    assert not_running - first[0] >= PROBE_TIMEOUT - JITTER

    during_wait = attempts.times(after=not_running, before=no_answer)
    expected = expected_attempts(PROBE_TIMEOUT + POLL_INTERVAL)
    assert expected - 2 <= len(during_wait) <= expected, during_wait
    gaps = [later - earlier for earlier, later in zip(during_wait, during_wait[1:])]
    assert all(gap >= PROBE_TIMEOUT + POLL_INTERVAL - JITTER for gap in gaps), gaps
    assert no_answer - during_wait[-1] >= PROBE_TIMEOUT + POLL_INTERVAL - JITTER

    assert no_answer - during_wait[0] >= READY_TIMEOUT - JITTER
    assert run.time_of(console.STARTING_UI) - run.time_of(console.WAITING) < WAIT_ENDS_BEFORE


def test_server_that_ends_at_once_is_waited_for_until_the_limit(workspace):
    program, runtime = program_with_runtime(workspace, exit_at_once=True)
    with ConnectAttempts() as attempts, workspace.run(program) as run:
        run.wait_for_ui(timeout=20)

    runs = runtime.runs()
    assert len(runs) == 1
    assert run.transcript() == console.started_without_answer(
        str(runtime.path), str(program / "server.js"), runs[0]["pid"])
    waiting, no_answer = run.time_of(console.WAITING), run.time_of(console.NO_ANSWER)
    # Refused at once, so one attempt per pause: neither a busy loop nor slow probes.
    during_wait = attempts.times(after=run.time_of(console.NOT_RUNNING), before=no_answer)
    expected = expected_attempts(POLL_INTERVAL)
    assert expected * 0.9 <= len(during_wait) <= expected + 1, len(during_wait)
    assert no_answer - during_wait[0] >= READY_TIMEOUT - JITTER
    assert run.time_of(console.STARTING_UI) - waiting < WAIT_ENDS_BEFORE


def test_server_answering_after_the_limit_is_missed(workspace):
    program, runtime = program_with_runtime(workspace, listen_after=READY_TIMEOUT + 0.5)
    with workspace.run(program) as run:
        run.wait_for_ui(timeout=20)

    runs = runtime.wait_for_runs(1, timeout=5, key="listening")
    assert len(runs) == 1 and "listening" in runs[0], "the late server never listened"
    assert run.transcript() == console.started_without_answer(
        str(runtime.path), str(program / "server.js"), runs[0]["pid"])
    waiting, ui = run.time_of(console.WAITING), run.time_of(console.STARTING_UI)
    assert ui - waiting < WAIT_ENDS_BEFORE
    assert runs[0]["listening"] > run.time_of(console.NO_ANSWER)


def test_server_answering_during_the_wait_is_seen(workspace):
    program, runtime = program_with_runtime(workspace, listen_after=1.0)
    with workspace.run(program) as run:
        run.wait_for_ui(timeout=20)

    # Several refused attempts first, then the one that is accepted.
    runs = runtime.runs()
    assert len(runs) == 1
    assert run.transcript() == console.started_and_ready(
        str(runtime.path), str(program / "server.js"), runs[0]["pid"])


def test_listener_on_the_ipv6_loopback_only_is_not_seen(workspace):
    program, runtime = program_with_runtime(workspace, listen_after=0.0)
    with net.TcpListener(host="::1", family=socket.AF_INET6) as ipv6:
        with workspace.run(program) as run:
            run.wait_for_ui(timeout=20)
    runs = runtime.runs()
    assert len(runs) == 1
    assert run.transcript() == console.started_and_ready(
        str(runtime.path), str(program / "server.js"), runs[0]["pid"])
    assert ipv6.accepted == []
