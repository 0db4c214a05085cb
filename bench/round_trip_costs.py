#!/usr/bin/python3
"""Where the time of a sequential round trip goes, in the shell and in the bare engine: per
trip, the CPU time, the time spent waiting for a CPU and the number of times a thread was put
on a CPU, for the UI process (all its threads) and for the web process, read from the
scheduler's own counters (/proc/PID/task/TID/schedstat) around a run of awaited round trips.
The page waits a moment before the trips, so start-up is not counted.

Usage: tests/run-isolated tests/run-with-display /usr/bin/python3 bench/round_trip_costs.py \\
           build/bench/bare_engine build/src/zelvarion-test-pages [runs] [trips]"""

from __future__ import annotations

import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import suite  # noqa: E402
from suite import Workspace, bs, gui, procfs  # noqa: E402

RUNS = int(sys.argv[3]) if len(sys.argv) > 3 else 3
TRIPS = int(sys.argv[4]) if len(sys.argv) > 4 else 4000
SETTLE_MS = 1500

suite.MEASURE = suite.sequential_measure(TRIPS, SETTLE_MS)


def schedstat(pid: int) -> tuple[int, int, int]:
    """CPU time (ns), time waiting for a CPU (ns), times put on a CPU: all threads together."""
    total = [0, 0, 0]
    for thread in os.listdir(f"/proc/{pid}/task"):
        try:
            fields = Path(f"/proc/{pid}/task/{thread}/schedstat").read_text().split()
        except OSError:
            continue
        for at in range(3):
            total[at] += int(fields[at])
    return tuple(total)


def processes(ui: int) -> dict[str, int]:
    found = {"UI": ui}
    for child in procfs.children_of(ui):
        if Path(f"/proc/{child.pid}/comm").read_text().startswith("WebKitWebProces"):
            found["web"] = child.pid
    return found


def counters(ui: int) -> dict[str, tuple[int, int, int]]:
    return {name: schedstat(pid) for name, pid in processes(ui).items()}


def per_trip(wall_ms: float, before: dict, after: dict) -> dict[str, float]:
    row = {"wall µs": wall_ms * 1000 / TRIPS}
    for name in ("UI", "web"):
        cpu, wait, slices = (after[name][at] - before[name][at] for at in range(3))
        row[f"{name} CPU µs"] = cpu / 1000 / TRIPS
        row[f"{name} waiting µs"] = wait / 1000 / TRIPS
        row[f"{name} switches"] = slices / TRIPS
    return row


def engine_run(engine: Path, root: Path) -> dict[str, float]:
    profile = Path(tempfile.mkdtemp(dir=root))
    process = subprocess.Popen([str(engine), str(suite.engine_folder(root)) + "/", "measure.html"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               env=gui.user_environment(profile))
    try:
        time.sleep(SETTLE_MS / 1000 * 0.8)
        before = counters(process.pid)
        line = process.stdout.readline()
        after = counters(process.pid)
        if not line:
            raise SystemExit("the bare engine ended without a report")
        return per_trip(json.loads(line)["sequential"], before, after)
    finally:
        process.kill()
        process.wait()


def shell_run(binary: Path, server: bs.BridgeServer, round_number: int) -> dict[str, float]:
    space = Workspace(binary)
    try:
        server.plan = {"round": 0}
        run = space.run(space.program_folder(), env=gui.user_environment(space.root / "user"))
        gui.wait_until(lambda: "web" in processes(run.pid), 30, "the shell's web process")
        time.sleep(3)  # the test page is shown and asks for its plan
        server.plan = {"round": round_number,
                       "requests": [{"eval": suite.SHELL_EVAL.replace("MEASURE", suite.MEASURE)}]}
        time.sleep(SETTLE_MS / 1000 * 0.5)
        before = counters(run.pid)
        (answer,) = server.wait_for_report(f"round-{round_number}", 300)
        after = counters(run.pid)
        procfs.kill_and_wait(run.pid)
        if "ok" not in answer:
            raise SystemExit(f"the shell's page failed: {answer}")
        return per_trip(answer["ok"]["sequential"], before, after)
    finally:
        space.cleanup()


def main() -> None:
    engine = Path(sys.argv[1]).resolve()
    shell = Path(sys.argv[2]).resolve()
    root = Path(tempfile.mkdtemp(prefix="zelvarion-bench-"))
    server = bs.BridgeServer(root_page="manage-remote.html", plan={"round": 0}).start()
    rows: dict[str, list[dict[str, float]]] = {"engine": [], "shell": []}
    try:
        for run in range(1, RUNS + 1):
            rows["engine"].append(engine_run(engine, root))
            rows["shell"].append(shell_run(shell, server, run))
            print(f"run {run} of {RUNS} done", file=sys.stderr, flush=True)
    finally:
        server.stop()
        shutil.rmtree(root, ignore_errors=True)

    print(f"Per round trip, {TRIPS:,} sequential trips, {RUNS} runs each, alternating: median")
    print("| what | engine | shell | shell - engine |")
    print("|---|---|---|---|")
    for key in rows["engine"][0]:
        engine_value = statistics.median(r[key] for r in rows["engine"])
        shell_value = statistics.median(r[key] for r in rows["shell"])
        print(f"| {key} | {engine_value:.1f} | {shell_value:.1f} | {shell_value - engine_value:+.1f} |")


if __name__ == "__main__":
    main()
