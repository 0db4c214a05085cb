"""Module Shell in the real program: the stand-in timing server's page (not own) is refused every
Shell command, then an own test page runs programs through the bridge and reports what its
callbacks received. Links go to stand-ins of the default handler and of firefox that the test
installs. At the end the window is closed and every program the page left running is gone.
One run of the program serves every test of this file."""

from __future__ import annotations

import re
import shutil
import sys
from dataclasses import dataclass, field
from pathlib import Path

import pytest

from zelvarion_testing import gui, procfs

sys.path.insert(0, str(Path(__file__).resolve().parent))

import bridge_support as bs  # noqa: E402

SCENARIO_TIMEOUT = 180.0
MARKERS = [Path("/tmp/zelvarion-remote-shell-marker"), Path("/tmp/zelvarion-encoding-marker")]
OPEN_REFUSAL = ("shell error: failed to open: Scoped command argument at position 0 was found, but failed "
                "regex validation ^((mailto:\\w+)|(tel:\\w+)|(https?://\\w+)).+")


@dataclass
class Scenario(bs.PageScenario):
    opened_by_default: list = field(default_factory=list)
    opened_by_firefox: list = field(default_factory=list)
    exit_code: int | None = None
    left_running: list = field(default_factory=list)


def install_stand_ins(root: Path, env: dict) -> tuple[Path, Path]:
    """A default handler for http(s) links and a firefox on PATH, each recording its arguments;
    the portable runtime in the current folder, which runs the real node."""
    default_record = bs.record_default_handler(root, env, ["http", "https"])
    firefox_record = root / "records" / "firefox.txt"
    bs.record_program(root / "tools" / "firefox", firefox_record)
    portable = root / "portable-node"
    portable.mkdir()
    (portable / "node").write_text(f"#!/bin/sh\nexec {shutil.which('node')} \"$@\"\n")
    (portable / "node").chmod(0o755)
    return default_record, firefox_record


lines_of = bs.lines_of


@pytest.fixture(scope="module")
def scenario() -> Scenario:
    space = bs.test_pages_workspace()
    for marker in MARKERS:
        marker.unlink(missing_ok=True)

    server = bs.BridgeServer(root_page="shell-remote.html").start()
    result = Scenario()
    try:
        env = gui.user_environment(space.root / "user")
        default_record, firefox_record = install_stand_ins(space.root, env)
        env["PATH"] = f"{space.root / 'tools'}:{env.get('PATH', '/usr/bin:/bin')}"
        stderr_path = space.root / "stderr.txt"
        # Started from the workspace's root, which holds portable-node/node.
        run = space.run(space.program_folder(), env=env, stderr=stderr_path)
        try:
            run.wait_for_ui()
            window = gui.wait_for_main_window(run.pid)
            server.wait_for_report("done", SCENARIO_TIMEOUT)
            # The stand-ins are started detached; give them a moment to write.
            gui.wait_until(lambda: len(lines_of(default_record)) >= 2, 10, "the default handler's records")
            gui.request_close(window)
            (question,) = gui.wait_for_windows(run.pid, gui.QUESTION_TITLE)
            gui.press(question, "alt+y")
            result.exit_code = gui.wait_for_exit(run)
        except AssertionError as error:
            result.problem = str(error)
            sys.stderr.write(f"shell scenario: {error}\n")
        run.finish()
        result.reports = dict(server.reports)
        result.opened_by_default = lines_of(default_record)
        result.opened_by_firefox = lines_of(firefox_record)
        pids = result.reports.get("fifty children", {}).get("pids", [])
        result.left_running = [pid for pid in pids if isinstance(pid, int) and procfs.is_alive(pid)]
        result.stderr = stderr_path.read_text(errors="replace") if stderr_path.exists() else ""
        yield result
    finally:
        server.stop()
        space.cleanup()


def terminated(code, signal=None) -> dict:
    return {"event": "Terminated", "payload": {"code": code, "signal": signal}}


def stdout(line: str) -> dict:
    return {"event": "Stdout", "payload": line}


def test_the_timing_servers_page_is_refused_every_shell_command(scenario):
    remote = scenario.report("remote")
    refusal = bs.scope_refusal(bs.SERVER_URL)
    for name in ["execute", "executeAndReturn", "stdinWrite", "killChild", "open"]:
        answer = remote["requests"][name]
        assert set(answer) == {"error"} and bs.matches(refusal, answer["error"]), (name, answer)
    assert not MARKERS[0].exists(), "a refused command ran its program"


def test_node_v_with_events_ending_in_their_terminator(scenario):
    result = scenario.report("node -v")
    assert isinstance(result["answer"].get("ok"), int), result
    events = result["events"]
    assert events[-1] == terminated(0), events
    lines = events[:-1]
    assert lines and all(e["event"] == "Stdout" and e["payload"].endswith("\n") for e in lines), events
    assert re.fullmatch(r"v\d+\.\d+\.\d+\n", "".join(e["payload"] for e in lines)), events


@pytest.mark.parametrize("section, line", [
    ("empty environment", "[]\n"),
    ("env and cwd", "10 km /tmp\n"),
    ("portable-node", "portabel\n"),
    ("encoded output", "€ ä\n"),
])
def test_programs_and_their_options(scenario, section, line):
    result = scenario.report(section)
    assert result["events"] == [stdout(line), terminated(0)], result


@pytest.mark.parametrize("section, text", [
    ("command text instead of the name",
     "program not allowed on the configured shell scope: portable-node/node.exe"),
    ("unknown encoding", "unknown encoding klingon"),
    ("sidecar", "sidecar not configured under `kovra.conf.json > kovra > bundle > externalBin`: node"),
])
def test_refusals_before_any_start(scenario, section, text):
    result = scenario.report(section)
    assert result == {"answer": {"error": text}, "events": []}
    assert not MARKERS[1].exists(), "the program ran despite the unknown encoding"


def test_an_invalid_utf8_line_is_an_error_event(scenario):
    events = scenario.report("invalid UTF-8 line")["events"]
    assert events[0] == stdout("gut\n") and events[2] == stdout("wieder\n") and events[3] == terminated(0), events
    assert events[1]["event"] == "Error" and events[1]["payload"].startswith("invalid utf-8"), events


def test_stdin_round_trip_then_kill_child(scenario):
    result = scenario.report("stdin round trip and killChild")
    assert result["writes"] == [{"ok": None}, {"ok": None}]
    assert result["kill"] == {"ok": None}
    assert result["events"] == [stdout("hallo ü\n"), stdout("hi\n"), terminated(1)], result


def test_unknown_pids_are_ignored(scenario):
    result = scenario.report("unknown pids")
    assert result == {"stdinWrite": {"ok": None}, "killChild": {"ok": None},
                      "badBuffer": {"error": "data did not match any variant of untagged enum Buffer"}}


def test_execute_and_return(scenario):
    result = scenario.report("executeAndReturn")
    assert result["result"] == {"ok": {"code": 3, "signal": None, "stdout": "a\n", "stderr": "b"}}
    assert result["invalid"]["error"].startswith("invalid utf-8"), result


def test_open_refuses_file_links_and_hands_others_to_the_stand_ins(scenario):
    result = scenario.report("open")
    assert result["file"] == {"error": OPEN_REFUSAL}
    assert result["https"] == {"ok": None}
    assert result["firefox"] == {"ok": None}
    assert result["unknownWith"] == {"error": "unknown program name: Edge"}
    assert result["linkPrevented"] is True
    assert sorted(scenario.opened_by_default) == ["https://example.org/klick", "https://example.org/ziel"]
    assert scenario.opened_by_firefox == ["https://example.org/fuchs"]


def test_programs_the_page_left_running_end_with_the_shell(scenario):
    pids = scenario.report("fifty children")["pids"]
    assert len(set(pids)) == 50 and all(isinstance(pid, int) for pid in pids), pids
    assert scenario.exit_code == 0, scenario.problem
    assert scenario.left_running == []
