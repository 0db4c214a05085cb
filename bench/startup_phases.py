#!/usr/bin/python3
"""Where the time of a start goes, step by step, in the shell beside the bare engine
(bench/bare_engine.cpp), both showing the same start page first and the timing server
answering. Both run with bench/startup_marks.cpp preloaded, which marks the steps the two
have in common from outside (neither program carries code for it): main (process start and
dynamic linking before it), the console lines and the probe (the shell's only), the toolkit's
start, the web context, the setting up of the view (user content, the injected script), the
window, the first load asked for, the main loop, the page's request served from the custom
scheme, the page's commit and load, the view's first draw after the commit, the window's map,
and the web process's main. The first paint is what bench/suite.py calls so: the page's
colours on the screen. Runs alternate, with fresh profiles.

Prints, per step, the time since exec in each, and per phase (from one step to the next that
both pass) the time of each and the shell's extra: where a start's extra milliseconds go. The preload costs both the same few microseconds per mark.

Usage: tests/run-isolated tests/run-with-display /usr/bin/python3 bench/startup_phases.py \\
           build/bench/bare_engine build/src/zelvarion-test-pages build/bench/libstartup_marks.so [runs]"""

from __future__ import annotations

import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path[:0] = [str(ROOT / "bench"), str(ROOT / "tests" / "support"), str(ROOT / "tests" / "gui")]

import bridge_support as bs  # noqa: E402
from suite import engine_folder, first_paint  # noqa: E402
from zelvarion_testing import gui, procfs  # noqa: E402
from zelvarion_testing.program import Workspace  # noqa: E402

RUNS = int(sys.argv[4]) if len(sys.argv) > 4 else 9

# The steps in the order a start passes them, each (name, process, which of its marks).
STEPS = [
    ("main entered (after dynamic linking)", "ui", "main", "first"),
    ("first console line", "ui", "console-line", "first"),
    ("probe of port 8787", "ui", "probe", "first"),
    ("toolkit start", "ui", "toolkit-init", "first"),
    ("toolkit ready", "ui", "toolkit-ready", "first"),
    ("web context asked for", "ui", "web-context", "first"),
    ("web context ready", "ui", "web-context-ready", "first"),
    ("view set up begins", "ui", "view-setup", "first"),
    ("window made", "ui", "window", "first"),
    ("first load asked for", "ui", "load-uri", "first"),
    ("window shown (asked)", "ui", "window-show", "first"),
    ("window shown (done)", "ui", "window-shown", "first"),
    ("main loop entered", "ui", "main-loop", "first"),
    ("window mapped", "ui", "window-mapped", "first"),
    ("start page requested from the scheme", "ui", "scheme-request", "first"),
    ("start page served", "ui", "scheme-answered", "first"),
    ("start page committed", "ui", "load-committed", "first"),
    ("start page loaded", "ui", "load-finished", "first"),
    ("view drawn after the commit", "ui", "view-drawn", "after-commit"),
]


# Steps of other processes, which run beside the UI process's: shown, not counted as phases.
APART = [
    ("web process main entered", "WebKitWebProcess", "main", "first"),
    ("network process main entered", "WebKitNetworkProcess", "main", "first"),
]


def read_marks(path: Path, ui_pid: int, started_ns: int) -> dict[str, float]:
    """The steps of one run, in ms since exec."""
    marks: list[tuple[int, str, str, int]] = []
    for line in path.read_text().splitlines():
        pid, process, step, ns = line.split(" ")
        marks.append((int(pid), process, step, int(ns)))
    marks.sort(key=lambda mark: mark[3])
    found: dict[str, float] = {}
    committed = next((ns for pid, _, step, ns in marks if pid == ui_pid and step == "load-committed"),
                     None)
    for name, process, step, which in STEPS + APART:
        for pid, process_name, mark_step, ns in marks:
            if mark_step != step or (process == "ui") != (pid == ui_pid):
                continue
            if process != "ui" and process_name != process:
                continue
            if which == "after-commit" and (committed is None or ns < committed):
                continue
            found[name] = (ns - started_ns) / 1e6
            break
    return found


def marked_environment(profile: Path, preload: Path, marks: Path) -> dict[str, str]:
    return gui.user_environment(profile, LD_PRELOAD=str(preload), ZELVARION_BENCH_MARKS=str(marks))


def engine_run(engine: Path, preload: Path, root: Path) -> dict[str, float]:
    profile = Path(tempfile.mkdtemp(dir=root))
    marks = profile / "marks"
    started = time.monotonic()
    started_ns = time.clock_gettime_ns(time.CLOCK_MONOTONIC)
    process = subprocess.Popen([str(engine), str(engine_folder(root)) + "/", "index.html"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               env=marked_environment(profile, preload, marks))
    try:
        paint = first_paint(process.pid, started)["paint"]
    finally:
        process.kill()
        process.wait()
    steps = read_marks(marks, process.pid, started_ns)
    steps["first paint"] = paint
    shutil.rmtree(profile, ignore_errors=True)
    return steps


def shell_run(binary: Path, preload: Path) -> dict[str, float]:
    space = Workspace(binary)
    try:
        marks = space.root / "marks"
        folder = space.program_folder()
        env = marked_environment(space.root / "user", preload, marks)
        started = time.monotonic()
        started_ns = time.clock_gettime_ns(time.CLOCK_MONOTONIC)
        run = space.run(folder, env=env)
        paint = first_paint(run.pid, started)["paint"]
        procfs.kill_and_wait(run.pid)
        steps = read_marks(marks, run.pid, started_ns)
        steps["first paint"] = paint
        return steps
    finally:
        space.cleanup()


def cell(values: list[float]) -> str:
    return f"{statistics.median(values):.1f} [{min(values):.1f}]" if values else "–"


def main() -> None:
    engine, shell, preload = (Path(argument).resolve() for argument in sys.argv[1:4])
    root = Path(tempfile.mkdtemp(prefix="zelvarion-phases-"))
    server = bs.BridgeServer(root_page="manage-remote.html", plan={"round": 0}).start()
    runs: dict[str, list[dict[str, float]]] = {"engine": [], "shell": []}
    try:
        for run in range(1, RUNS + 1):
            runs["engine"].append(engine_run(engine, preload, root))
            runs["shell"].append(shell_run(shell, preload))
            print(f"run {run} of {RUNS} done", file=sys.stderr, flush=True)
    finally:
        server.stop()
        shutil.rmtree(root, ignore_errors=True)

    names = [name for name, *_ in STEPS] + ["first paint"]
    apart = [name for name, *_ in APART]

    def series(who: str, name: str) -> list[float]:
        return [run[name] for run in runs[who] if name in run]

    print(f"A start step by step, {RUNS} runs each, alternating, the server answering. At: ms "
          "since exec; phase: ms since the step before in the same run; median [min]. The last "
          "column is the shell's phase less the engine's (medians): where its extra time goes")
    print("| step | engine at | shell at | engine phase | shell phase | shell − engine |")
    print("|---|---|---|---|---|---|")

    def phases(who: str, name: str, before: str | None) -> list[float]:
        if before is None:
            return series(who, name)
        return [run[name] - run[before] for run in runs[who] if name in run and before in run]

    before = None
    for name in names:
        engine_at, shell_at = series("engine", name), series("shell", name)
        if not (engine_at and shell_at):
            # A step of one program only: shown, and the next phase counted from the step before.
            print(f"| {name} | {cell(engine_at)} | {cell(shell_at)} | | | |")
            continue
        engine_phase, shell_phase = phases("engine", name, before), phases("shell", name, before)
        extra = statistics.median(shell_phase) - statistics.median(engine_phase)
        print(f"| {name} | {cell(engine_at)} | {cell(shell_at)} | {cell(engine_phase)} | "
              f"{cell(shell_phase)} | {extra:+.1f} |")
        before = name
    for name in apart:
        print(f"| {name} | {cell(series('engine', name))} | {cell(series('shell', name))} | | | |")
    paint_engine, paint_shell = series("engine", "first paint"), series("shell", "first paint")
    print(f"first paint, shell / engine: {statistics.median(paint_shell) / statistics.median(paint_engine):.2f}"
          f" by medians, {min(paint_shell) / min(paint_engine):.2f} by minima")


if __name__ == "__main__":
    main()
