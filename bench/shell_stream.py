#!/usr/bin/python3
"""How fast a page-started program's output reaches the page, and what it costs the shell.

An own page (tests/gui/pages/shell-bench.html) streams 1,000,000 lines of a node child through
"execute" into its callback (once with a fast callback, once with one that busy-waits so the
output backs up), fires a burst of App getAppVersion requests (one script evaluation per
answer), and takes 10 MB through "executeAndReturn". This script serves the page, samples the
shell's VmRSS every 50 ms, runs the same node commands directly for comparison, and prints one
table of medians.

Usage: tests/run-isolated tests/run-with-display /usr/bin/python3 bench/shell_stream.py \
           build/src/zelvarion-test-pages [runs]
(a private network namespace, so port 8787 is the bench's, and a private X display)."""

import json
import shutil
import statistics
import subprocess
import sys
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path[:0] = [str(ROOT / "tests" / "support"), str(ROOT / "tests" / "gui")]

import bridge_support as bs  # noqa: E402
from zelvarion_testing import gui, procfs  # noqa: E402
from zelvarion_testing.program import Workspace  # noqa: E402

LINES = 1_000_000
BULK_BYTES = 10_000_000
# Large writes, waiting for "drain" so node never holds more than one chunk.
STREAM_ARGS = ["-e", 'const n=+process.argv[1];let i=0;(function w(){while(i<n){let s="";'
               'const e=Math.min(n,i+20000);for(;i<e;i++)s+="zeile "+i+"\\n";'
               'if(!process.stdout.write(s))return process.stdout.once("drain",w)}})()', str(LINES)]
BULK_ARGS = ["-e", 'process.stdout.write(("x".repeat(99)+"\\n").repeat(+process.argv[1]/100))',
             str(BULK_BYTES)]
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 3
PLAN = {"runs": RUNS, "lines": LINES, "streamArgs": STREAM_ARGS, "bulkArgs": BULK_ARGS,
        "bulkBytes": BULK_BYTES, "evaluations": 20_000, "slowEvery": 1000, "slowMs": 1,
        "stallMs": 30_000}
MOVE_PAGE = b"<!doctype html><script>location.replace('kovra://localhost/shell-bench.html')</script>"
# Generous: three runs take well under a minute on an idle machine.
TIMEOUT = 600.0


class _Handler(bs._Handler):
    def do_GET(self) -> None:  # noqa: N802 (http.server's naming)
        if self.path == "/":
            self._send(200, MOVE_PAGE, "text/html; charset=utf-8")
        elif self.path == "/plan":
            self._send(200, json.dumps(PLAN).encode(), "application/json")
        else:
            super().do_GET()


class BenchServer(bs.BridgeServer):
    """The bridge tests' server with the bench's first page and plan; notes when each report
    arrived, so memory samples can be placed between a stream's begin and end."""

    handler_class = _Handler

    def __init__(self) -> None:
        super().__init__()
        self.arrived_at: dict[str, float] = {}

    def take_report(self, name: str, body: bytes) -> None:
        self.arrived_at[name] = time.monotonic()
        super().take_report(name, body)


class RssSampler(threading.Thread):
    def __init__(self, pid: int) -> None:
        super().__init__(daemon=True)
        self.pid = pid
        self.samples: list[tuple[float, int]] = []
        self.stopped = threading.Event()

    def run(self) -> None:
        while not self.stopped.wait(0.05):
            kib = procfs.status_number(self.pid, "VmRSS")
            if kib is not None:
                self.samples.append((time.monotonic(), kib))

    def around(self, begin: float, end: float) -> tuple[int, int]:
        """VmRSS at the last sample before begin, and the peak from begin to end."""
        before = [kib for at, kib in self.samples if at <= begin][-1]
        return before, max([before] + [kib for at, kib in self.samples if begin <= at <= end])


def direct_seconds(args: list[str], runs: int = 5) -> float:
    """The child's own run: the same command with an empty environment, output read to its end."""
    node = shutil.which("node")
    times = []
    for _ in range(runs):
        start = time.monotonic()
        subprocess.run([node, *args], env={}, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True)
        times.append(time.monotonic() - start)
    return statistics.median(times)


def run_page(binary: Path) -> tuple[BenchServer, RssSampler, str]:
    space = Workspace(binary)
    server = BenchServer().start()
    try:
        stderr_path = space.root / "stderr.txt"
        run = space.run(space.program_folder(), env=gui.user_environment(space.root / "user"), stderr=stderr_path)
        sampler = RssSampler(run.pid)
        sampler.start()
        try:
            run.wait_for_ui()
            server.wait_for_report("done", TIMEOUT)
        except AssertionError as error:
            print(f"the page did not finish: {error}", file=sys.stderr)
        sampler.stopped.set()
        run.finish()
        return server, sampler, stderr_path.read_text(errors="replace")
    finally:
        server.stop()
        space.cleanup()


def main() -> None:
    binary = Path(sys.argv[1]).resolve()
    stream_alone = direct_seconds(STREAM_ARGS)
    bulk_alone = direct_seconds(BULK_ARGS)
    server, sampler, stderr = run_page(binary)
    reports = server.reports
    problems = []
    if isinstance(reports.get("done"), dict) and "failure" in reports["done"]:
        problems.append(f"page: {reports['done']['failure']}")

    def collected(prefix: str) -> list[dict]:
        found = [reports[f"{prefix}.{run}"] for run in range(1, RUNS + 1) if f"{prefix}.{run}" in reports]
        if len(found) < RUNS:
            problems.append(f"{prefix}: only {len(found)} of {RUNS} runs reported")
        return found

    rows = []

    def row(label: str, values: list[float], unit: str, digits: int = 0) -> None:
        text = (f"{statistics.median(values):,.{digits}f}  [{min(values):,.{digits}f} .. {max(values):,.{digits}f}]"
                if values else "-")
        rows.append((label, text, unit))

    streams = {}
    for kind in ("fast", "slow"):
        results, memory = [], []
        for run in range(1, RUNS + 1):
            end_name = f"stream.{kind}.{run}.end"
            if end_name not in reports:
                problems.append(f"stream {kind} run {run}: no result")
                continue
            result = reports[end_name]
            results.append(result)
            memory.append(sampler.around(server.arrived_at[f"stream.{kind}.{run}.begin"], server.arrived_at[end_name]))
            for issue in ("refused", "stalled"):
                if issue in result:
                    problems.append(f"stream {kind} run {run}: {issue}: {result[issue]}")
            if result["lost"] or result["disorder"] or result["errors"] or result["stderr"]:
                problems.append(f"stream {kind} run {run}: {result['lines']:,} of {result['total']:,} lines, "
                                f"{result['disorder']} out of order (first: {result['firstDisorder']}), "
                                f"errors {result['errors']}, stderr {result['stderr']}")
            if result["terminated"] != {"code": 0, "signal": None}:
                problems.append(f"stream {kind} run {run}: Terminated {result['terminated']}")
        streams[kind] = (results, memory)

    evaluations = collected("evaluations")
    for run, result in enumerate(evaluations, 1):
        if not result["complete"] or result["wrong"]:
            problems.append(f"evaluations run {run}: {result['answered']:,} of {result['count']:,} answered, "
                            f"{result['wrong']} wrong, {result['missingCallbacks']} answers found no callback")
    bulks = collected("bulk")
    for run, result in enumerate(bulks, 1):
        if "refused" in result or result["code"] != 0 or result["stdoutLength"] != result["expectedLength"]:
            problems.append(f"executeAndReturn run {run}: {result}")

    def rate(results: list[dict], key: str) -> list[float]:
        return [r["lines"] / (r[key] / 1000) for r in results if r.get(key)]

    fast, fast_memory = streams["fast"]
    slow, slow_memory = streams["slow"]
    row(f"execute, {LINES:,} lines: first event to Terminated", rate(fast, "fromFirstEventMs"), "lines/s")
    row("  the same from the execute call", rate(fast, "fromCallMs"), "lines/s")
    row("  the node child alone (output to a pipe)", [LINES / stream_alone], "lines/s")
    row(f"App getAppVersion, {PLAN['evaluations']:,} at once",
        [r["answered"] / (r["ms"] / 1000) for r in evaluations if r["ms"] > 0], "evaluations/s")
    row(f"execute, slow callback (1 ms every {PLAN['slowEvery']:,} events), from the call",
        rate(slow, "fromCallMs"), "lines/s")
    bulk_ms = [r["ms"] for r in bulks]
    row(f"executeAndReturn, {BULK_BYTES / 1e6:.0f} MB: call to answer", bulk_ms, "ms")
    row("  the node child alone (output to a pipe)", [bulk_alone * 1000], "ms")
    row("  time beyond the child's own run", [ms - bulk_alone * 1000 for ms in bulk_ms], "ms")
    mib = lambda kib: kib / 1024  # noqa: E731
    row("shell VmRSS before the stream", [mib(before) for before, _ in fast_memory], "MiB", 1)
    row("  peak during the stream", [mib(peak) for _, peak in fast_memory], "MiB", 1)
    row("shell VmRSS before the slow stream", [mib(before) for before, _ in slow_memory], "MiB", 1)
    row("  peak during the slow stream", [mib(peak) for _, peak in slow_memory], "MiB", 1)

    width = max(len(label) for label, _, _ in rows)
    print(f"Shell output into the page: {RUNS} runs, median [min .. max]")
    for label, text, unit in rows:
        print(f"{label:<{width}}  {text:>32}  {unit}")
    lost = sum(r["lost"] + r["disorder"] for r in fast + slow)
    print(f"lines lost or out of order, all {len(fast) + len(slow)} streams: {lost:,}")
    for problem in problems:
        print(f"PROBLEM: {problem}")
    if problems and stderr.strip():
        print("--- shell's standard error ---\n" + stderr[-4000:])


if __name__ == "__main__":
    main()
