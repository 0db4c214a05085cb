#!/usr/bin/python3
"""From exec to the race screen, twice.

First with the timing server already answering (a stand-in that serves one coloured page): the
shipped shell (start page, check of /state, then the timing page) against the bare engine
loading the timing page directly, and the bare engine going the shell's way (the same start
page, dist/index.html, from its own custom scheme, which checks /state and moves on). The
second engine column separates what the start page and the hand-over cost, which the shell
must do, from the shell's own work. For each: when the server saw the requests, when the
timing page's colour covered the window, the UI process's memory then, both VmRSS and
the private part of it, and the CPU time the UI process and its web and network processes had
used by then.

Then as on the first start of the day, with nothing listening on 8787: the shell finds
timing-server/server.js in its program folder and starts it with node itself, against the
bare engine by the start page while the bench starts the same server.js at the same instant.
For each: when the port first accepted a connection, and how much of that came after node's
exec (the runtime's own start, shown apart), when the real timing page was painted, and the
UI process's VmRSS then. server.js logs no requests, so when /state was asked is not known.

Every run has fresh profile and data folders; the programs alternate within each run, and
every server started is ended before the next run. Prints each table's stages side by side,
median [min], with the ratio of the medians and of the minima.

Usage: tests/run-isolated tests/run-with-display /usr/bin/python3 bench/race_screen.py \\
           build/bench/bare_engine build/src/zelvarion [runs]"""

from __future__ import annotations

import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path
from typing import Callable

from PIL import Image, ImageChops

ROOT = Path(__file__).resolve().parents[1]
sys.path[:0] = [str(ROOT / "tests" / "support")]

from zelvarion_testing import gui, net, procfs  # noqa: E402
from zelvarion_testing.console import STARTED_PATTERN  # noqa: E402
from zelvarion_testing.program import Workspace  # noqa: E402

RUNS = int(sys.argv[3]) if len(sys.argv) > 3 else 7
TIMING_COLOUR = (0xC8, 0x1E, 0x5A)
SERVER_SCRIPT = ROOT / "timing-server" / "server.js"
# The real timing page has the start page's navy background, so the background tells nothing;
# its clock box (#121d38, some 720 by 120 pixels near the top) is on no other page. Painted
# means most of the box's pixels are in the top band of the window.
CLOCK_BOX = (0x12, 0x1D, 0x38)
CLOCK_BAND_HEIGHT = 300
CLOCK_PIXELS = 40_000
TIMEOUT = 60.0

Shows = Callable[[Image.Image, gui.Box], bool]


def covered(image: Image.Image, box: gui.Box) -> bool:
    return gui.background_is(image, box, TIMING_COLOUR)


def clock_shown(image: Image.Image, box: gui.Box) -> bool:
    band = image.crop((box.x, box.y, box.x + box.width, box.y + min(box.height, CLOCK_BAND_HEIGHT)))
    # Per channel a mask of the values within 3 of the box's; a pixel counts when all three
    # match. Done by PIL, as a loop over the pixels in Python would take longer than a frame.
    masks = [channel.point(lambda v, want=want: 255 if abs(v - want) <= 3 else 0)
             for channel, want in zip(band.split(), CLOCK_BOX)]
    matching = ImageChops.multiply(ImageChops.multiply(masks[0], masks[1]), masks[2])
    return matching.histogram()[255] >= CLOCK_PIXELS


def painted(pid: int, started: float, shows: Shows) -> dict:
    """Seconds from started until the timing page shows in the program's window, and the UI
    process's VmRSS and private memory (Private_Clean + Private_Dirty) in MB then."""
    deadline = started + TIMEOUT
    window = None
    while time.monotonic() < deadline:
        if window is None:
            found = [w for w in gui.windows_of(pid) if w.title != gui.QUESTION_TITLE]
            window = found[0] if found else None
        elif shows(gui.screenshot(), gui.client_box(window)):
            at = time.monotonic() - started
            memory = (procfs.status_number(pid, "VmRSS") or 0) / 1024
            rollup = procfs.rollup_numbers(pid)
            private = (rollup.get("Private_Clean", 0) + rollup.get("Private_Dirty", 0)) / 1024
            # CPU time moves less with the machine's load than the wall-clock figures do.
            helpers = sum(procfs.cpu_seconds(child) or 0 for child in procfs.descendants_of(pid))
            return {"paint": at, "memory": memory, "private": private,
                    "cpu": procfs.cpu_seconds(pid) or 0, "helpers cpu": helpers}
        time.sleep(0.002)
    raise SystemExit("the timing page was not painted within 60 s")


def since(server: gui.PageServer, route: str, started: float) -> float | None:
    seen = [r.at for r in server.seen(route) if r.at >= started]
    return seen[0] - started if seen else None


def watch_port(started: float) -> tuple[threading.Thread, dict]:
    """Tries a TCP connect to 8787 every 2 ms, in a thread of its own so that the screenshots
    go on meanwhile; "accepting" becomes the seconds from started to the first accepted one."""
    seen: dict = {}

    def poll() -> None:
        while time.monotonic() < started + TIMEOUT:
            if net.connect_outcome() == "accepted":
                seen["accepting"] = time.monotonic() - started
                return
            time.sleep(0.002)

    thread = threading.Thread(target=poll, daemon=True)
    thread.start()
    return thread, seen


def port_freed() -> None:
    if not net.wait_for_port("refused", timeout=5.0):
        raise SystemExit("port 8787 still answers after the run")


def engine_run(engine: Path, first_page: str, server: gui.PageServer | None = None) -> dict:
    """Without server, the bench starts server.js with the engine, from the same fresh data
    folder, and ends it afterwards."""
    profile = Path(tempfile.mkdtemp(prefix="zelvarion-race-"))
    shutil.copy(ROOT / "dist" / "index.html", profile / "index.html")
    env = gui.user_environment(profile)
    node = None
    if server is None:
        shutil.copy(SERVER_SCRIPT, profile / "server.js")
    started = time.monotonic()
    try:
        if server is None:
            node = subprocess.Popen(["node", str(profile / "server.js")], cwd=profile, env=env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            # Popen returns once the exec is done, as the shell's line comes once its spawn is.
            spawned = time.monotonic() - started
        process = subprocess.Popen([str(engine), str(profile) + "/", first_page],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        try:
            if server is not None:
                result = painted(process.pid, started, covered)
                return {**result, "state": since(server, "/state", started),
                        "page": since(server, "/", started)}
            watcher, seen = watch_port(started)
            result = painted(process.pid, started, clock_shown)
            watcher.join()
            if "accepting" in seen:
                seen["own start"] = seen["accepting"] - spawned
            return {**result, **seen}
        finally:
            # The engine's web and network processes would outlive it for a moment and write
            # into the profile again after it is removed.
            helpers = procfs.descendants_of(process.pid)
            process.kill()
            process.wait()
            for pid in helpers:
                procfs.kill_and_wait(pid)
    finally:
        if node is not None:
            node.kill()
            node.wait()
            port_freed()
        shutil.rmtree(profile, ignore_errors=True)


def shell_run(shell: Path, server: gui.PageServer | None = None) -> dict:
    """Without server, the program folder holds server.js, which the shell starts itself;
    the workspace's clean-up ends that server, by the PID the shell reported."""
    space = Workspace(shell)
    try:
        program = space.program_folder()
        if server is None:
            shutil.copy2(SERVER_SCRIPT, program / "server.js")
        started = time.monotonic()
        run = space.run(program, env=gui.user_environment(space.root / "user"))
        if server is not None:
            result = painted(run.pid, started, covered)
            result.update(state=since(server, "/state", started), page=since(server, "/", started))
        else:
            watcher, seen = watch_port(started)
            result = painted(run.pid, started, clock_shown)
            watcher.join()
            spawned = [when for when, line in run.lines if STARTED_PATTERN.match(line)]
            if spawned and "accepting" in seen:
                seen["own start"] = seen["accepting"] - (spawned[0] - started)
            result.update(seen)
        procfs.kill_and_wait(run.pid)
        return result
    finally:
        space.cleanup()
        if server is None:
            port_freed()


def table(title: str, results: dict[str, list[dict]], columns: dict[str, tuple[str, str]],
          rows: list[tuple[str, str, str, float, int]]) -> None:
    """results holds "shell" and the engine columns named in columns, each with its heading
    and the heading of the shell's ratio to it."""

    def values(who: str, key: str, scale: float) -> list[float]:
        return [r[key] * scale for r in results[who] if r.get(key) is not None]

    def cell(numbers: list[float], digits: int) -> str:
        return f"{statistics.median(numbers):.{digits}f} [{min(numbers):.{digits}f}]" if numbers else "-"

    def ratio(shell_values: list[float], base: list[float]) -> str:
        if not base or not shell_values:
            return "-"
        return (f"{statistics.median(shell_values) / statistics.median(base):.2f} "
                f"[{min(shell_values) / min(base):.2f}]")

    print(title)
    headings = [heading for heading, _ in columns.values()] + ["shell"] + [r for _, r in columns.values()]
    print("| what | unit | " + " | ".join(headings) + " |")
    print("|---" * (len(headings) + 2) + "|")
    for label, key, unit, scale, digits in rows:
        shell_values = values("shell", key, scale)
        bases = [values(who, key, scale) for who in columns]
        cells = [cell(base, digits) for base in bases] + [cell(shell_values, digits)]
        cells += [ratio(shell_values, base) for base in bases]
        print(f"| {label} | {unit} | " + " | ".join(cells) + " |")


def main() -> None:
    engine = Path(sys.argv[1]).resolve()
    shell = Path(sys.argv[2]).resolve()
    answering: dict[str, list[dict]] = {"engine": [], "start page": [], "shell": []}
    with gui.PageServer(gui.coloured_page(TIMING_COLOUR)) as server:
        for run in range(1, RUNS + 1):
            answering["engine"].append(engine_run(engine, "http://localhost:8787/", server))
            answering["start page"].append(engine_run(engine, "index.html", server))
            answering["shell"].append(shell_run(shell, server))
            print(f"server answering: run {run} of {RUNS} done", file=sys.stderr, flush=True)
    port_freed()
    first_start: dict[str, list[dict]] = {"start page": [], "shell": []}
    for run in range(1, RUNS + 1):
        first_start["start page"].append(engine_run(engine, "index.html"))
        first_start["shell"].append(shell_run(shell))
        print(f"first start: run {run} of {RUNS} done", file=sys.stderr, flush=True)

    table(f"From exec to the race screen, server answering, {RUNS} runs each, alternating: "
          "median [min]; the ratio of the medians [of the minima]", answering,
          {"engine": ("engine, timing page directly", "shell / engine directly"),
           "start page": ("engine, by the start page", "shell / engine by the start page")},
          [("exec → /state asked (the start page's check)", "state", "ms", 1000, 0),
           ("exec → / asked (the timing page's load)", "page", "ms", 1000, 0),
           ("exec → timing page painted", "paint", "ms", 1000, 0),
           ("UI process memory then (VmRSS)", "memory", "MB", 1, 1),
           ("UI process private memory then (Private_Clean + Private_Dirty)", "private", "MB", 1, 1),
           ("UI process CPU time until then", "cpu", "ms", 1000, 0),
           ("its web and network processes' CPU time until then", "helpers cpu", "ms", 1000, 0)])
    print()
    table(f"From exec to the race screen, first start: server.js started by the shell, and by the "
          f"bench at the engine's exec; {RUNS} runs each, alternating: median [min]; the ratio of "
          "the medians [of the minima]", first_start,
          {"start page": ("engine, by the start page", "shell / engine")},
          [("exec → port 8787 accepting", "accepting", "ms", 1000, 0),
           ("node started → port 8787 accepting (node's own start)", "own start", "ms", 1000, 0),
           ("exec → timing page painted", "paint", "ms", 1000, 0),
           ("UI process memory then (VmRSS)", "memory", "MB", 1, 1)])


if __name__ == "__main__":
    main()
