#!/usr/bin/python3
"""What the shell keeps after large payloads and bursts: its memory (UI process, VmRSS) before
three 10 MB events, at their peak and a few seconds after, and its threads after a burst of
10,000 requests. Prints one table, median [min..max] over the runs.

Usage: tests/run-isolated tests/run-with-display /usr/bin/python3 bench/payload_memory.py \\
           build/src/zelvarion-test-pages [runs]"""

from __future__ import annotations

import statistics
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path[:0] = [str(ROOT / "tests" / "support"), str(ROOT / "tests" / "gui")]

import bridge_support as bs  # noqa: E402
from zelvarion_testing import gui, procfs  # noqa: E402
from zelvarion_testing.program import Workspace  # noqa: E402

RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 3
SETTLE = 5.0  # seconds for the engine's collector and the pool's idle workers

LISTEN = """(async () => {
    const invoke = (module, message) => window.__KOVRA_INVOKE__("kovra", { __kovraModule: module, message });
    window.__memDelivered = null;
    await invoke("Event", { cmd: "listen", event: "mem-payload", windowLabel: null,
        handler: window.__KOVRA__.transformCallback((event) => window.__memDelivered(event.payload)) });
    return true;
})()"""

PAYLOADS = """(async () => {
    const invoke = (module, message) => window.__KOVRA_INVOKE__("kovra", { __kovraModule: module, message });
    for (let round = 0; round < 3; round++) {
        let rows = [];
        for (let size = 0; size < 10000000;) {
            const row = { start: rows.length, name: "Läuferin " + rows.length, times: [12.5, 13.25] };
            rows.push(row);
            size += JSON.stringify(row).length + 1;
        }
        const arrived = new Promise((resolve) => { window.__memDelivered = resolve; });
        await invoke("Event", { cmd: "emit", event: "mem-payload", windowLabel: null, payload: { rows } });
        const payload = await arrived;
        if (payload.rows.length !== rows.length) throw new Error("payload cut");
        rows = null;
    }
    return true;
})()"""

BURST = """(async () => {
    const invoke = (module, message) => window.__KOVRA_INVOKE__("kovra", { __kovraModule: module, message });
    const answers = await Promise.all(Array.from({ length: 10000 }, () => invoke("App", { cmd: "getAppVersion" })));
    return answers.every((answer) => answer === "2.2.0");
})()"""


def status(pid: int, field: str) -> float:
    with open(f"/proc/{pid}/status") as lines:
        for line in lines:
            if line.startswith(field + ":"):
                return float(line.split()[1])
    return 0.0


def run_once(binary: Path, server: bs.BridgeServer, base: int) -> dict:
    space = Workspace(binary)
    try:
        run = space.run(space.program_folder(), env=gui.user_environment(space.root / "user"))

        def round_of(number: int, script: str) -> None:
            server.plan = {"round": number, "requests": [{"eval": script}]}
            (answer,) = server.wait_for_report(f"round-{number}", 300)
            if answer != {"ok": True}:
                raise SystemExit(f"the shell's page failed: {answer}")

        round_of(base + 1, LISTEN)
        time.sleep(SETTLE)
        before = status(run.pid, "VmRSS") / 1024
        round_of(base + 2, PAYLOADS)
        peak = status(run.pid, "VmHWM") / 1024
        time.sleep(SETTLE)
        after = status(run.pid, "VmRSS") / 1024
        round_of(base + 3, BURST)
        threads_after_burst = status(run.pid, "Threads")
        procfs.kill_and_wait(run.pid)
        return {"before": before, "peak": peak, "after": after, "kept": after - before,
                "threads": threads_after_burst}
    finally:
        space.cleanup()


def main() -> None:
    binary = Path(sys.argv[1]).resolve()
    server = bs.BridgeServer(root_page="manage-remote.html", plan={"round": 0}).start()
    results = []
    try:
        for run in range(RUNS):
            results.append(run_once(binary, server, 0))
            server.reports.clear()
            print(f"run {run + 1} of {RUNS} done", file=sys.stderr, flush=True)
    finally:
        server.stop()

    def cell(key: str, digits: int = 1) -> str:
        values = [r[key] for r in results]
        return (f"{statistics.median(values):.{digits}f} "
                f"[{min(values):.{digits}f}..{max(values):.{digits}f}]")

    print(f"Shell memory around three 10 MB events, {RUNS} runs: median [min..max]")
    print("| what | unit | shell |")
    print("|---|---|---|")
    print(f"| UI process before the events | MB | {cell('before')} |")
    print(f"| UI process at its peak | MB | {cell('peak')} |")
    print(f"| UI process {SETTLE:.0f} s after the events | MB | {cell('after')} |")
    print(f"| kept after the events (after - before) | MB | {cell('kept')} |")
    print(f"| threads of the shell after 10,000 requests at once | | {cell('threads', 0)} |")


if __name__ == "__main__":
    main()
