#!/usr/bin/python3
"""What hostile posts cost the shell's event loop, beside an ordinary request in the same run,
and whether a burst of requests from an own page is answered in full.

First: the timing server's page (not own) posts texts of costly shapes, 1 MB and 10 MB each,
without the key. For each batch the bench reads the CPU time of the shell's main thread (the
event loop; WebKit's message delivery to the shell runs there too) before and after, so the
figure is event-loop time per post; the batch ends with an ordinary request that is answered
only after every text before it was handled (the window's order is kept). The same is measured
for ordinary requests. The shell's peak memory is printed at the end.

Then: an own page fires 10,000 requests at once, of three kinds with different answers, and
counts that every promise was settled once, with the answer of its own kind.

Usage: tests/run-isolated tests/run-with-display /usr/bin/python3 bench/hostile_posts.py \\
           build/src/zelvarion-test-pages [runs]"""

import json
import statistics
import sys
import threading
import time
import urllib.parse
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path[:0] = [str(ROOT / "tests" / "support"), str(ROOT / "tests" / "gui")]

import bridge_support as bs  # noqa: E402
from zelvarion_testing import gui, net  # noqa: E402
from zelvarion_testing.program import Workspace  # noqa: E402

RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 3
MB = 1 << 20
POSTS = {MB: 10, 10 * MB: 3}
ORDINARY = 300

PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>Zeitnahme</title></head><body>
<script>
(async function () {
    const channel = window.webkit.messageHandlers.ipc;
    const get = (path) => fetch(path, { cache: "no-store" }).then((answer) => answer.text());
    const ordinary = () => window.__KOVRA_INVOKE__("kovra",
        { __kovraModule: "App", message: { cmd: "getAppName" } }).catch(() => null);
    const envelope = (payload) => '{"cmd":"kovra","callback":1,"error":2,"payload":' + payload + "}";
    const shapes = {
        "keys": (bytes) => {
            const parts = [];
            for (let at = 0, size = 2; size < bytes; at++) { const key = '"k' + at + '":0'; parts.push(key); size += key.length + 1; }
            return "{" + parts.join(",") + "}";
        },
        "numbers": (bytes) => "[" + "0,".repeat(bytes / 2 - 1) + "0]",
        "empty objects": (bytes) => "[" + "{},".repeat(bytes / 3 - 1) + "{}]",
        "nested arrays": (bytes) => { const one = "[".repeat(100) + "]".repeat(100); return "[" + (one + ",").repeat(bytes / 201 - 1) + one + "]"; },
        "one string": (bytes) => '"' + "x".repeat(bytes - 2) + '"',
        "escapes": (bytes) => '"' + "\\\\u00e4\\\\n".repeat(bytes / 8) + '"',
        "too deep": (bytes) => "[".repeat(bytes),
    };
    const plan = JSON.parse(await get("/plan"));
    for (let run = 1; run <= plan.runs; run++) {
        for (const [name, make] of Object.entries(shapes)) {
            for (const [bytes, count] of plan.posts) {
                const text = name === "too deep" ? make(bytes) : envelope(make(bytes));
                await get("/mark?begin=" + encodeURIComponent(name + "|" + bytes + "|" + run));
                const start = performance.now();
                for (let at = 0; at < count; at++) channel.postMessage(text);
                await ordinary();
                const ms = performance.now() - start;
                await get("/mark?end=" + encodeURIComponent(name + "|" + bytes + "|" + run) + "&count=" + count + "&bytes=" + text.length + "&ms=" + ms);
            }
        }
        await get("/mark?begin=" + encodeURIComponent("ordinary|0|" + run));
        const start = performance.now();
        for (let at = 0; at < plan.ordinary; at++) await ordinary();
        const ms = performance.now() - start;
        await get("/mark?end=" + encodeURIComponent("ordinary|0|" + run) + "&count=" + plan.ordinary + "&bytes=0&ms=" + ms);
    }
    await get("/mark?done=1");
})().catch((failure) => fetch("/mark?failure=" + encodeURIComponent(String(failure))));
</script></body></html>"""

BURST = """(async () => {
    const kinds = [["getAppVersion", "2.2.0"], ["getAppName", "Zelvarion"], ["getKovraVersion", "1.8.3"]];
    const count = 10000;
    let settled = 0, wrong = 0, twice = 0;
    const seen = new Uint8Array(count);
    const start = performance.now();
    let last = start;
    const all = [];
    for (let at = 0; at < count; at++) {
        const [cmd, expected] = kinds[at % 3];
        all.push(window.__KOVRA_INVOKE__("kovra", { __kovraModule: "App", message: { cmd } }).then((value) => {
            if (seen[at]++) twice++;
            if (value !== expected) wrong++;
            settled++;
            last = performance.now();
        }, () => { wrong++; settled++; }));
    }
    await Promise.race([Promise.all(all), new Promise((done) => setTimeout(done, 30000))]);
    return { count, settled, wrong, twice, ms: last - start };
})()"""


def main_thread_seconds(pid: int) -> float:
    """CPU time of the main thread, to the nanosecond (the scheduler's own count)."""
    with open(f"/proc/{pid}/task/{pid}/schedstat") as stat:
        return int(stat.read().split()[0]) / 1e9


def memory_mb(pid: int, field: str) -> float:
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1]) / 1024
    return 0.0


class _Handler(bs._Handler):  # noqa: SLF001 (its answer with the headers the pages need)
    def do_GET(self) -> None:  # noqa: N802 (http.server's naming)
        server: "FloodServer" = self.server.owner  # type: ignore[attr-defined]
        parts = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(parts.query))
        if parts.path == "/state":
            body, kind = b'{"running":true}', "application/json"
        elif parts.path == "/plan":
            body, kind = json.dumps(server.plan).encode(), "application/json"
        elif parts.path == "/mark":
            server.mark(query)
            body, kind = b"ok", "text/plain"
        else:
            body, kind = PAGE.encode(), "text/html; charset=utf-8"
        self._send(200, body, kind)

    def handle(self) -> None:
        try:
            super().handle()
        except ConnectionResetError:
            pass  # the page went on; nothing was lost that the bench needs


class FloodServer(net.BackgroundHttpServer):
    handler_class = _Handler

    def __init__(self, runs: int) -> None:
        self.plan = {"runs": runs, "posts": sorted(POSTS.items()), "ordinary": ORDINARY}
        self.pid = 0
        self.begun: dict[str, float] = {}
        self.rows: list[dict] = []
        self.finished = threading.Event()
        self.failure: str | None = None

    def mark(self, query: dict) -> None:
        if "begin" in query:
            self.begun[query["begin"]] = main_thread_seconds(self.pid)
        elif "end" in query:
            cpu = main_thread_seconds(self.pid) - self.begun.pop(query["end"])
            shape, size, run = query["end"].split("|")
            self.rows.append({"shape": shape, "size": int(size), "run": int(run), "count": int(query["count"]),
                              "bytes": int(query["bytes"]), "cpu": cpu, "ms": float(query["ms"])})
        else:
            self.failure = query.get("failure")
            self.finished.set()


def hostile_posts(binary: Path) -> None:
    space = Workspace(binary)
    server = FloodServer(RUNS).start()
    try:
        run = space.run(space.program_folder(), env=gui.user_environment(space.root / "user"))
        server.pid = run.pid
        run.wait_for_ui()
        if not server.finished.wait(1800):
            raise SystemExit("the flooding page did not finish within 30 minutes")
        if server.failure:
            raise SystemExit(f"the flooding page failed: {server.failure}")
        peak = memory_mb(run.pid, "VmHWM")
        time.sleep(2)  # what is freed on the workers
        after = memory_mb(run.pid, "VmRSS")
        run.finish()
    finally:
        server.stop()
        space.cleanup()

    print(f"Event-loop CPU time per post (shell main thread), median of {RUNS} runs [min .. max]")
    print(f"{'shape':<15} {'size':>6} {'posts':>5} {'ms per post':>22} {'ms per MB':>10} {'batch ms':>9}")
    groups: dict[tuple[str, int], list[dict]] = {}
    for row in server.rows:
        groups.setdefault((row["shape"], row["size"]), []).append(row)
    for (shape, size), rows in groups.items():
        per_post = [1000 * r["cpu"] / r["count"] for r in rows]
        per_mb = [p / (r["bytes"] / MB) if r["bytes"] else 0.0 for p, r in zip(per_post, rows)]
        label = f"{size // MB} MB" if size else "-"
        print(f"{shape:<15} {label:>6} {rows[0]['count']:>5} {statistics.median(per_post):10.2f} "
              f"[{min(per_post):.2f} .. {max(per_post):.2f}] {statistics.median(per_mb):10.2f} "
              f"{statistics.median(r['ms'] for r in rows):9.0f}")
    print(f"shell memory: peak (VmHWM) {peak:.0f} MB, afterwards (VmRSS) {after:.0f} MB")


def burst(binary: Path) -> None:
    if not net.wait_for_port("refused", timeout=5.0):
        raise SystemExit("port 8787 still answers")
    space = Workspace(binary)
    server = bs.BridgeServer(root_page="manage-remote.html", plan={"round": 0}).start()
    results = []
    try:
        run = space.run(space.program_folder(), env=gui.user_environment(space.root / "user"))
        run.wait_for_ui()
        for round_number in range(1, RUNS + 1):
            server.plan = {"round": round_number, "requests": [{"eval": BURST}]}
            (answer,) = server.wait_for_report(f"round-{round_number}", 120)
            results.append(answer["ok"])
        run.finish()
    finally:
        server.stop()
        space.cleanup()
    print(f"10,000 requests at once from an own page, three kinds, {RUNS} runs")
    for result in results:
        print(f"  settled {result['settled']} of {result['count']}, wrong answer {result['wrong']}, "
              f"settled twice {result['twice']}, last answer after {result['ms']:.0f} ms")


def main() -> None:
    binary = Path(sys.argv[1]).resolve()
    hostile_posts(binary)
    burst(binary)


if __name__ == "__main__":
    main()
