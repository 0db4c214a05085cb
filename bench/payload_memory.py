#!/usr/bin/python3
"""What the shell keeps after large payloads and bursts: its memory (UI process, VmRSS) before
three 10 MB events, at their peak and a few seconds after, beside the bare engine
(bench/bare_engine.cpp) posting the same three payloads to itself; and the shell's threads after
a burst of 10,000 requests. Prints one table, median [min..max] over the runs.

Usage: tests/run-isolated tests/run-with-display /usr/bin/python3 bench/payload_memory.py \\
           build/bench/bare_engine build/src/zelvarion-test-pages [runs]"""

from __future__ import annotations

import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path[:0] = [str(ROOT / "tests" / "support"), str(ROOT / "tests" / "gui")]

import bridge_support as bs  # noqa: E402
from zelvarion_testing import gui, procfs  # noqa: E402
from zelvarion_testing.program import Workspace  # noqa: E402

RUNS = int(sys.argv[3]) if len(sys.argv) > 3 else 3
SETTLE = 5.0  # seconds for the engine's collector and the pool's idle workers

ROWS = """function rows() {
    const rows = [];
    for (let size = 0; size < 10000000;) {
        const row = { start: rows.length, name: "Läuferin " + rows.length, times: [12.5, 13.25] };
        rows.push(row);
        size += JSON.stringify(row).length + 1;
    }
    return rows;
}"""

LISTEN = """(async () => {
    const invoke = (module, message) => window.__KOVRA_INVOKE__("kovra", { __kovraModule: module, message });
    window.__memDelivered = null;
    await invoke("Event", { cmd: "listen", event: "mem-payload", windowLabel: null,
        handler: window.__KOVRA__.transformCallback((event) => window.__memDelivered(event.payload)) });
    return true;
})()"""

PAYLOADS = """(async () => {
    ROWS
    const invoke = (module, message) => window.__KOVRA_INVOKE__("kovra", { __kovraModule: module, message });
    for (let round = 0; round < 3; round++) {
        let rows = rows_();
        const arrived = new Promise((resolve) => { window.__memDelivered = resolve; });
        await invoke("Event", { cmd: "emit", event: "mem-payload", windowLabel: null, payload: { rows } });
        const payload = await arrived;
        if (payload.rows.length !== rows.length) throw new Error("payload cut");
        rows = null;
    }
    return true;
})()""".replace("ROWS", ROWS.replace("function rows()", "function rows_()"))

BURST = """(async () => {
    const invoke = (module, message) => window.__KOVRA_INVOKE__("kovra", { __kovraModule: module, message });
    const answers = await Promise.all(Array.from({ length: 10000 }, () => invoke("App", { cmd: "getAppVersion" })));
    return answers.every((answer) => answer === "2.2.0");
})()"""


ENGINE_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>Messung</title></head><body>
<script>
ROWS
(function () {
    const channel = window.webkit.messageHandlers.ipc;
    let delivered = null;
    window.__bench = { answer() {}, event(payload) { delivered(payload); } };
    addEventListener("load", async () => {
        channel.postMessage("report:ready");
        await new Promise((resolve) => setTimeout(resolve, WAIT));
        for (let round = 0; round < 3; round++) {
            const sent = rows();
            const arrived = new Promise((resolve) => { delivered = resolve; });
            channel.postMessage("emit:" + JSON.stringify({ rows: sent }));
            if ((await arrived).rows.length !== sent.length) throw new Error("payload cut");
        }
        channel.postMessage("report:done");
    });
})();
</script></body></html>"""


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


def engine_once(engine: Path) -> dict:
    root = Path(tempfile.mkdtemp(prefix="zelvarion-bench-"))
    try:
        (root / "memory.html").write_text(
            ENGINE_PAGE.replace("ROWS", ROWS).replace("WAIT", str(int(SETTLE * 1000) + 1000)))
        process = subprocess.Popen([str(engine), str(root) + "/", "memory.html"],
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                   env=gui.user_environment(root / "user"))
        try:
            if process.stdout.readline().strip() != b"ready":
                raise SystemExit("the bare engine did not load its page")
            time.sleep(SETTLE)
            before = status(process.pid, "VmRSS") / 1024
            if process.stdout.readline().strip() != b"done":
                raise SystemExit("the bare engine's payloads failed")
            peak = status(process.pid, "VmHWM") / 1024
            time.sleep(SETTLE)
            after = status(process.pid, "VmRSS") / 1024
            return {"before": before, "peak": peak, "after": after, "kept": after - before}
        finally:
            process.kill()
            process.wait()
    finally:
        shutil.rmtree(root, ignore_errors=True)


def main() -> None:
    engine = Path(sys.argv[1]).resolve()
    binary = Path(sys.argv[2]).resolve()
    server = bs.BridgeServer(root_page="manage-remote.html", plan={"round": 0}).start()
    results = []
    engine_results = []
    try:
        for run in range(RUNS):
            engine_results.append(engine_once(engine))
            results.append(run_once(binary, server, 0))
            server.reports.clear()
            print(f"run {run + 1} of {RUNS} done", file=sys.stderr, flush=True)
    finally:
        server.stop()

    def cell(of: list[dict], key: str, digits: int = 1) -> str:
        values = [r[key] for r in of]
        return (f"{statistics.median(values):.{digits}f} "
                f"[{min(values):.{digits}f}..{max(values):.{digits}f}]")

    print(f"UI process memory around three 10 MB payloads, {RUNS} runs: median [min..max]")
    print("| what | unit | engine | shell |")
    print("|---|---|---|---|")
    for name, key in [("before the payloads", "before"), ("at the peak", "peak"),
                      (f"{SETTLE:.0f} s after the payloads", "after"),
                      ("kept (after - before)", "kept")]:
        print(f"| {name} | MB | {cell(engine_results, key)} | {cell(results, key)} |")
    print(f"| threads of the shell after 10,000 requests at once | | | {cell(results, 'threads', 0)} |")


if __name__ == "__main__":
    main()
