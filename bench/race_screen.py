#!/usr/bin/python3
"""From exec to the race screen: the shipped shell (start page, check of /state, then the timing
page) against the bare engine loading the timing page directly, and the bare engine going the
shell's way (the same start page, dist/index.html, from its own custom scheme, which checks
/state and moves on), alternately, all with fresh profile folders and the timing server already
answering. The second engine column separates what the start page and the hand-over cost,
which the shell must do, from the shell's own work. For each: when the timing server saw
the requests, when the timing page's colour covered the window, and the UI process's memory
(VmRSS) then. Prints the stages side by side, median [min], with the ratio of the medians and
of the minima.

Usage: tests/run-isolated tests/run-with-display /usr/bin/python3 bench/race_screen.py \\
           build/bench/bare_engine build/src/zelvarion [runs]"""

from __future__ import annotations

import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path[:0] = [str(ROOT / "tests" / "support")]

from zelvarion_testing import gui, procfs  # noqa: E402
from zelvarion_testing.program import Workspace  # noqa: E402

RUNS = int(sys.argv[3]) if len(sys.argv) > 3 else 7
TIMING_COLOUR = (0xC8, 0x1E, 0x5A)
TIMEOUT = 60.0


def painted(pid: int, started: float) -> tuple[float, float]:
    """Seconds from started until the timing page's colour covers the program's window, and
    the UI process's VmRSS in MB then."""
    deadline = started + TIMEOUT
    window = None
    while time.monotonic() < deadline:
        if window is None:
            found = [w for w in gui.windows_of(pid) if w.title != gui.QUESTION_TITLE]
            window = found[0] if found else None
        elif gui.background_is(gui.screenshot(), gui.client_box(window), TIMING_COLOUR):
            at = time.monotonic() - started
            return at, (procfs.status_number(pid, "VmRSS") or 0) / 1024
        time.sleep(0.002)
    raise SystemExit("the timing page was not painted within 60 s")


def since(server: gui.PageServer, route: str, started: float) -> float | None:
    seen = [r.at for r in server.seen(route) if r.at >= started]
    return seen[0] - started if seen else None


def engine_run(engine: Path, server: gui.PageServer, first_page: str) -> dict:
    profile = Path(tempfile.mkdtemp(prefix="zelvarion-race-"))
    shutil.copy(ROOT / "dist" / "index.html", profile / "index.html")
    started = time.monotonic()
    process = subprocess.Popen([str(engine), str(profile) + "/", first_page],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               env=gui.user_environment(profile))
    try:
        paint, memory = painted(process.pid, started)
        return {"state": since(server, "/state", started), "page": since(server, "/", started),
                "paint": paint, "memory": memory}
    finally:
        process.kill()
        process.wait()
        shutil.rmtree(profile, ignore_errors=True)


def shell_run(shell: Path, server: gui.PageServer) -> dict:
    space = Workspace(shell)
    try:
        started = time.monotonic()
        run = space.run(space.program_folder(), env=gui.user_environment(space.root / "user"))
        paint, memory = painted(run.pid, started)
        result = {"state": since(server, "/state", started), "page": since(server, "/", started),
                  "paint": paint, "memory": memory}
        procfs.kill_and_wait(run.pid)
        return result
    finally:
        space.cleanup()


def main() -> None:
    engine = Path(sys.argv[1]).resolve()
    shell = Path(sys.argv[2]).resolve()
    results: dict[str, list[dict]] = {"engine": [], "start page": [], "shell": []}
    with gui.PageServer(gui.coloured_page(TIMING_COLOUR)) as server:
        for run in range(1, RUNS + 1):
            results["engine"].append(engine_run(engine, server, "http://localhost:8787/"))
            results["start page"].append(engine_run(engine, server, "index.html"))
            results["shell"].append(shell_run(shell, server))
            print(f"run {run} of {RUNS} done", file=sys.stderr, flush=True)

    def values(who: str, key: str, scale: float = 1000) -> list[float]:
        return [r[key] * scale for r in results[who] if r.get(key) is not None]

    def cell(numbers: list[float], digits: int) -> str:
        return f"{statistics.median(numbers):.{digits}f} [{min(numbers):.{digits}f}]" if numbers else "-"

    print(f"From exec to the race screen, server answering, {RUNS} runs each, alternating: "
          "median [min]; the ratio of the medians [of the minima]")
    print("| what | unit | engine, timing page directly | engine, by the start page | shell | "
          "shell / engine directly | shell / engine by the start page |")
    print("|---|---|---|---|---|---|---|")
    for label, key, unit, scale, digits in [
        ("exec → /state asked (the start page's check)", "state", "ms", 1000, 0),
        ("exec → / asked (the timing page's load)", "page", "ms", 1000, 0),
        ("exec → timing page painted", "paint", "ms", 1000, 0),
        ("UI process memory then (VmRSS)", "memory", "MB", 1, 1),
    ]:
        direct, by_start_page = values("engine", key, scale), values("start page", key, scale)
        shell_values = values("shell", key, scale)

        def ratio(base: list[float]) -> str:
            if not base or not shell_values:
                return "-"
            return (f"{statistics.median(shell_values) / statistics.median(base):.2f} "
                    f"[{min(shell_values) / min(base):.2f}]")

        print(f"| {label} | {unit} | {cell(direct, digits)} | {cell(by_start_page, digits)} | "
              f"{cell(shell_values, digits)} | {ratio(direct)} | {ratio(by_start_page)} |")


if __name__ == "__main__":
    main()
