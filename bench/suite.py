#!/usr/bin/python3
"""The shell against the bare web engine (bench/bare_engine.cpp), measured alternately in one
run of this script on one virtual display: first paint of the first page and memory then, a
sequential round trip, a burst of requests fired at once, and a 10 MB payload delivered to a
listener. Both show the same start page first (dist/index.html; the engine's copy posts one
message at load, as the shell's pages do) and run the same measuring code; only the way a
request reaches the program differs. Prints one table: engine, shell and
the ratio of their medians and of their minima.

Usage: tests/run-isolated tests/run-with-display /usr/bin/python3 bench/suite.py \\
           build/bench/bare_engine build/src/zelvarion-test-pages [runs]"""

from __future__ import annotations

import json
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

SEQUENTIAL = 2000
BURST = 10000
PAYLOAD_BYTES = 10_000_000

MEASURE = f"""async function benchMeasure(api) {{
    const result = {{}};
    let start = performance.now();
    for (let i = 0; i < {SEQUENTIAL}; i++) await api.call();
    result.sequential = performance.now() - start;
    start = performance.now();
    const pending = Array.from({{ length: {BURST} }}, () => api.call());
    result.callMicroseconds = (performance.now() - start) * 1000 / {BURST};
    const answers = await Promise.all(pending);
    result.burst = performance.now() - start;
    result.burstWrong = answers.filter((answer) => answer !== "2.2.0").length;
    const rows = [];
    for (let size = 0; size < {PAYLOAD_BYTES};) {{
        const row = {{ start: rows.length, name: "Läuferin " + rows.length, club: "Verein " + (rows.length % 97),
                      times: [12.5, 13.25, 14.125] }};
        rows.push(row);
        size += JSON.stringify(row).length + 1;
    }}
    let delivered;
    const arrived = new Promise((resolve) => {{ delivered = resolve; }});
    await api.listen(delivered);
    start = performance.now();
    api.emit({{ rows }});
    const payload = await arrived;
    result.payload = performance.now() - start;
    result.payloadRows = payload.rows.length === rows.length;
    return result;
}}"""



def sequential_measure(trips: int, settle_ms: int) -> str:
    """A benchMeasure for MEASURE's place: a pause, so start-up is over, then only the given
    number of awaited round trips."""
    return f"""async function benchMeasure(api) {{
    await new Promise((settled) => setTimeout(settled, {settle_ms}));
    const start = performance.now();
    for (let i = 0; i < {trips}; i++) await api.call();
    return {{ sequential: performance.now() - start }};
}}"""


ENGINE_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>Messung</title></head><body>
<script>
MEASURE
(function () {
    const channel = window.webkit.messageHandlers.ipc;
    const callbacks = new Map();
    let next = 0;
    let listener = null;
    window.__bench = {
        answer(id, value) { const callback = callbacks.get(id); callbacks.delete(id); callback(value); },
        event(payload) { if (listener) listener(payload); },
    };
    const api = {
        call: () => new Promise((resolve) => { const id = ++next; callbacks.set(id, resolve); channel.postMessage("call:" + id); }),
        listen: async (handler) => { listener = handler; },
        emit: (payload) => channel.postMessage("emit:" + JSON.stringify(payload)),
    };
    addEventListener("load", async () => {
        const result = await benchMeasure(api);
        channel.postMessage("report:" + JSON.stringify(result));
    });
})();
</script></body></html>"""

SHELL_EVAL = """(async () => {
    MEASURE
    const invoke = (module, message) => window.__KOVRA_INVOKE__("kovra", { __kovraModule: module, message });
    return await benchMeasure({
        call: () => invoke("App", { cmd: "getAppVersion" }),
        listen: (handler) => invoke("Event", { cmd: "listen", event: "bench-payload", windowLabel: null,
            handler: window.__KOVRA__.transformCallback((event) => handler(event.payload)) }),
        emit: (payload) => invoke("Event", { cmd: "emit", event: "bench-payload", windowLabel: null, payload }),
    });
})()"""


def rss_mb(pid: int) -> float:
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


def first_paint(pid: int, started: float) -> dict:
    """Waits until the program's window shows a page, whose dark background (the start page's,
    or the timing page's, as the shell may hand over before the start page was ever painted)
    is on the screen, while a view that has painted nothing is light and a window the X server
    has not had painted yet is black. The time since started and the memory of the program
    (UI process) and of it with its children then.
    Once the window is there only a small patch of it is read, straight from the X server, with
    its place asked again now and then (the window manager may still move it): a poll that
    starts tools or copies whole screens would take the CPU from the start it measures."""
    deadline = started + 60
    patch = None
    polls = 0
    while time.monotonic() < deadline:
        if patch is None or polls % 40 == 0:
            windows = [w for w in gui.windows_of(pid) if w.title != gui.QUESTION_TITLE]
            box = gui.client_box(windows[0]) if windows else None
            patch = (gui.Box(box.x + box.width // 4, box.y + box.height // 4, 16, 16)
                     if box is not None and box.width >= 64 and box.height >= 64 else None)
        polls += 1
        if patch is not None:
            colours = gui.screenshot(patch).getcolors(maxcolors=256) or []
            if any(0 < max(colour[:3]) < 0xC0 for _, colour in colours):
                at = time.monotonic() - started
                ui = rss_mb(pid)
                children = sum(rss_mb(child.pid) for child in procfs.children_of(pid) if child.state != "Z")
                return {"paint": at * 1000, "ui": ui, "total": ui + children}
        time.sleep(0.005)
    raise SystemExit("no first paint within 60 s")


# The shell's pages tell it at load that they are there: the engine's start page posts one
# message at load too, so both do the same work. Through the engine's script message handler
# that first message also sets up a JavaScript context in its UI process (about 6 MB), which
# the shell's web process module spares it.
LOAD_NOTICE = ("<script>addEventListener(\"load\", () => "
               "window.webkit.messageHandlers.ipc.postMessage(\"loaded\"));</script>")


def engine_folder(root: Path) -> Path:
    folder = root / "engine-pages"
    folder.mkdir(parents=True, exist_ok=True)
    page = (ROOT / "dist" / "index.html").read_text()
    (folder / "index.html").write_text(page.replace("</head>", LOAD_NOTICE + "</head>", 1))
    (folder / "measure.html").write_text(ENGINE_PAGE.replace("MEASURE", MEASURE))
    return folder


def engine_run(engine: Path, root: Path, first_page: str, measure: bool) -> dict:
    profile = Path(tempfile.mkdtemp(dir=root))
    started = time.monotonic()
    process = subprocess.Popen([str(engine), str(engine_folder(root)) + "/", first_page],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               env=gui.user_environment(profile))
    try:
        if not measure:
            return first_paint(process.pid, started)
        line = process.stdout.readline()
        if not line:
            raise SystemExit("the bare engine ended without a report")
        return json.loads(line)
    finally:
        process.kill()
        process.wait()
        shutil.rmtree(profile, ignore_errors=True)


def shell_run(binary: Path, server: bs.BridgeServer, measure: bool, round_number: int) -> dict:
    space = Workspace(binary)
    try:
        if not measure:
            server.plan = {"round": 0}
        started = time.monotonic()
        run = space.run(space.program_folder(), env=gui.user_environment(space.root / "user"))
        if not measure:
            result = first_paint(run.pid, started)
        else:
            server.plan = {"round": round_number, "requests": [{"eval": SHELL_EVAL.replace("MEASURE", MEASURE)}]}
            (answer,) = server.wait_for_report(f"round-{round_number}", 300)
            if "ok" not in answer:
                raise SystemExit(f"the shell's page failed: {answer}")
            result = answer["ok"]
        procfs.kill_and_wait(run.pid)
        return result
    finally:
        space.cleanup()


def row(name: str, unit: str, engine: list[float], shell: list[float], digits: int = 0) -> str:
    def cell(values: list[float]) -> str:
        return f"{statistics.median(values):.{digits}f} [{min(values):.{digits}f}]"
    # The ratio of the medians and that of the minima: the smallest of the per-run ratios
    # would pick the run in which the engine happened to be slowest.
    return (f"| {name} | {unit} | {cell(engine)} | {cell(shell)} | "
            f"{statistics.median(shell) / statistics.median(engine):.2f} "
            f"[{min(shell) / min(engine):.2f}] |")


def main() -> None:
    engine = Path(sys.argv[1]).resolve()
    shell = Path(sys.argv[2]).resolve()
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    root = Path(tempfile.mkdtemp(prefix="zelvarion-bench-"))
    server = bs.BridgeServer(root_page="manage-remote.html", plan={"round": 0}).start()
    results = {"engine": {"paint": [], "measure": []}, "shell": {"paint": [], "measure": []}}
    try:
        for run in range(1, runs + 1):
            results["engine"]["paint"].append(engine_run(engine, root, "index.html", measure=False))
            results["shell"]["paint"].append(shell_run(shell, server, measure=False, round_number=0))
            results["engine"]["measure"].append(engine_run(engine, root, "measure.html", measure=True))
            results["shell"]["measure"].append(shell_run(shell, server, measure=True, round_number=run))
            print(f"run {run} of {runs} done", file=sys.stderr, flush=True)
    finally:
        server.stop()
        shutil.rmtree(root, ignore_errors=True)

    def series(who: str, part: str, key: str) -> list[float]:
        return [float(r[key]) for r in results[who][part]]

    print(f"Shell against the bare engine, {runs} runs each, alternating: median [min]; the ratio of"
          " the medians [of the minima]")
    print("| what | unit | engine | shell | shell / engine |")
    print("|---|---|---|---|---|")
    for name, unit, part, key, digits in [
        ("first paint of the first page, from exec", "ms", "paint", "paint", 0),
        ("UI process memory at first paint", "MB", "paint", "ui", 1),
        ("all processes' memory at first paint", "MB", "paint", "total", 1),
        (f"{SEQUENTIAL:,} sequential awaited round trips", "ms", "measure", "sequential", 0),
        (f"{BURST:,} requests at once, until all answered", "ms", "measure", "burst", 0),
        ("page-side cost of one request (in that burst, before any answer)", "µs", "measure",
         "callMicroseconds", 1),
        ("a 10 MB payload delivered to a listener", "ms", "measure", "payload", 0),
    ]:
        print(row(name, unit, series("engine", part, key), series("shell", part, key), digits))
    wrong = [r["burstWrong"] for who in ("engine", "shell") for r in results[who]["measure"]]
    complete = all(r["payloadRows"] for who in ("engine", "shell") for r in results[who]["measure"])
    print(f"burst answers not \"2.2.0\": {sum(wrong)}; every payload arrived whole: {complete}")


if __name__ == "__main__":
    main()
