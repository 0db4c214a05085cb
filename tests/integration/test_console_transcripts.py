"""The console of the start-up, byte for byte, for each way the start-up can go, and a
standard output that is a file, closed, or a pipe nobody reads."""

import json
import re
import shutil
import time
from pathlib import Path

import pytest

from zelvarion_testing import console, net
from zelvarion_testing.program import UI_LINE, base_environment

NODE = Path("/usr/bin/node")

# A timing server in JavaScript for the real runtime: notes how it was started, then listens
# on the port it was given and closes every connection at once.
NODE_SERVER = """\
const fs = require('fs');
const net = require('net');
const records = %s;
const facts = {argv: process.argv.slice(1), cwd: process.cwd(), pid: process.pid, ppid: process.ppid};
fs.writeFileSync(records + '/node.tmp', JSON.stringify(facts));
fs.renameSync(records + '/node.tmp', records + '/node-' + process.pid + '.json');
net.createServer((socket) => socket.destroy()).listen(Number(process.argv[2]), '127.0.0.1');
setTimeout(() => process.exit(0), 60000);
"""


def wait_for_file(path: Path, timeout: float = 5.0) -> bool:
    deadline = time.monotonic() + timeout
    while not path.exists() and time.monotonic() < deadline:
        time.sleep(0.02)
    return path.exists()


def program_with_script(workspace, relative="program"):
    program = workspace.program_folder(relative)
    (program / "server.js").write_text("// started by the fake runtime, never read\n")
    return program


@pytest.mark.parametrize("make_server", [
    pytest.param(lambda: net.HttpStandIn(), id="http-timing-server"),
    pytest.param(lambda: net.TcpListener(accept=True), id="accepts-and-closes-at-once"),
    pytest.param(lambda: net.TcpListener(accept=False), id="listens-but-never-accepts"),
])
def test_server_already_running(workspace, make_server):
    program = program_with_script(workspace)
    runtime = workspace.fake_runtime(program / "portable-node" / "node")
    with make_server() as server:
        with workspace.run(program) as run:
            run.wait_for_ui(timeout=10)
        assert run.transcript() == console.already_running()
        if isinstance(server, net.TcpListener) and server.accepts:
            # The one probe, nothing more: no readiness wait follows, and nothing after the
            # start-up probes again. The listener's thread may note the accept a moment after
            # the program has gone on, so the count is taken once the run is over.
            deadline = time.monotonic() + 5.0
            while not server.accepted and time.monotonic() < deadline:
                time.sleep(0.02)
            assert len(server.accepted) == 1
    assert runtime.runs() == [], "a server was started although one was running"


def test_started_and_answered_with_the_portable_runtime(workspace):
    if not NODE.exists():
        pytest.skip("/usr/bin/node is not installed")
    program = workspace.program_folder()
    runtime = program / "portable-node" / "node"
    runtime.parent.mkdir()
    runtime.symlink_to(NODE)
    records = workspace.root / "records"
    records.mkdir()
    script = program / "server.js"
    script.write_text(NODE_SERVER % json.dumps(str(records)))

    with workspace.run(program) as run:
        run.wait_for_ui(timeout=20)

    pid = console.printed_pid(run.transcript())
    assert run.transcript() == console.started_and_ready(str(runtime), str(script), pid)
    record = records / f"node-{pid}.json"
    assert wait_for_file(record), f"no node process with the printed pid {pid} ran the script"
    facts = json.loads(record.read_text())
    assert facts["argv"] == [str(script), "8787"]
    assert facts["cwd"] == str(program)


def test_started_but_no_answer_within_the_limit(workspace):
    program = program_with_script(workspace)
    runtime = workspace.fake_runtime(program / "portable-node" / "node", listen_after=None)
    with workspace.run(program) as run:
        run.wait_for_ui(timeout=20)
    runs = runtime.runs()
    assert len(runs) == 1
    assert run.transcript() == console.started_without_answer(
        str(runtime.path), str(program / "server.js"), runs[0]["pid"])


@pytest.mark.parametrize("folder", [
    "program",
    "Zeitnahme \"Ziel\" l'arrivée\\Lauf\t2",
])
def test_script_not_found(workspace, folder):
    program = workspace.program_folder(folder)
    runtime = workspace.fake_runtime(program / "portable-node" / "node")
    with workspace.run(program) as run:
        run.wait_for_ui(timeout=10)
    assert run.transcript() == console.not_found(str(program))
    assert runtime.runs() == []


def test_process_creation_failed_when_no_runtime_exists(workspace):
    program = program_with_script(workspace)
    empty = workspace.root / "empty-bin"
    empty.mkdir()
    with workspace.run(program, env=base_environment(PATH=str(empty))) as run:
        run.wait_for_ui(timeout=10)
    assert run.transcript() == console.creation_failed(
        "node", str(program / "server.js"), "program not found")


def test_console_in_a_file_is_utf8_with_line_feeds_only(workspace):
    program = workspace.program_folder()
    log = workspace.root / "console.log"
    with net.HttpStandIn():
        with workspace.run(program, stdout=log) as run:
            run.wait_for_ui(timeout=10)
    data = log.read_bytes()
    data = data[: data.index(UI_LINE) + len(UI_LINE)]

    assert data == console.already_running()
    text = data.decode("utf-8")  # strict: any stray byte fails
    assert "\r" not in text and "\u2026" not in text
    lines = data.split(b"\n")
    banner = lines[:4]
    assert [len(line) + 1 for line in banner] == [127, 47, 47, 127]
    assert [len(line.decode()) for line in banner] == [42] * 4
    # Precomposed umlaut, three full stops.
    assert lines[4] == "[KOVRA] Pr\u00fcfe Server-Status auf Port 8787...".encode()


LOST_OUTPUTS = ["closed", "reader-gone"]


@pytest.mark.parametrize("stdout", LOST_OUTPUTS)
def test_lost_standard_output_does_not_stop_the_start(workspace, stdout):
    program = program_with_script(workspace)
    runtime = workspace.fake_runtime(program / "portable-node" / "node", listen_after=0.5)
    with workspace.run(program, stdout=stdout):
        # Every line was written into nothing by now; the wait's probe still reaches the server.
        runs = runtime.wait_for_runs(1, timeout=15, key="accepted")
    assert len(runs) == 1, "the server was not started"
    assert "accepted" in runs[0], "the readiness wait never probed the started server"


WRITE_CALL = re.compile(r'^write\(1, "((?:\\x[0-9a-f]{2})*)", [0-9]+\) += (-?[0-9]+)', re.MULTILINE)


def writes_to_stdout(strace_log: Path) -> list[bytes]:
    text = strace_log.read_text() if strace_log.exists() else ""
    return [bytes.fromhex(match.group(1).replace("\\x", "")) for match in WRITE_CALL.finditer(text)]


@pytest.mark.parametrize("stdout", ["pipe", *LOST_OUTPUTS])
def test_each_line_is_handed_over_whole(workspace, stdout):
    strace = shutil.which("strace")
    if strace is None:
        pytest.skip("strace is not installed")
    program = program_with_script(workspace)
    runtime = workspace.fake_runtime(program / "portable-node" / "node", listen_after=0.0)
    trace = workspace.root / "writes.trace"
    prefix = [strace, "-o", str(trace), "-e", "trace=write", "-e", "signal=none",
              "-qq", "-xx", "-s", "65536", "--"]

    with workspace.run(program, stdout=stdout, prefix=prefix) as run:
        deadline = time.monotonic() + 20
        while UI_LINE not in writes_to_stdout(trace) and time.monotonic() < deadline:
            time.sleep(0.02)
        run.finish(ui_seen_at=time.monotonic())

    writes = writes_to_stdout(trace)
    assert UI_LINE in writes, f"the start-up did not reach its last line; writes: {writes!r}"
    writes = writes[: writes.index(UI_LINE) + 1]
    assert all(chunk.count(b"\n") == 1 and chunk.endswith(b"\n") for chunk in writes), writes
    runs = runtime.runs()
    assert len(runs) == 1
    assert b"".join(writes) == console.started_and_ready(
        str(runtime.path), str(program / "server.js"), runs[0]["pid"])
    if stdout == "pipe":
        assert run.transcript() == b"".join(writes)
