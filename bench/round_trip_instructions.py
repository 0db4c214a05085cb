#!/usr/bin/python3
"""Instructions per sequential round trip, counted by callgrind, in the web process (and the
UI process) of the shell and of the bare engine, by library. Counts, unlike times, do not
move with the machine's load: each side runs twice under valgrind, with a short and a long
series of awaited round trips after a pause, and the difference divided by the extra trips is
the cost of one trip. The web engine's sandbox is switched off so that valgrind can follow its
web process. Takes about ten minutes; not part of `make bench`.

Usage: tests/run-isolated tests/run-with-display /usr/bin/python3 \\
           bench/round_trip_instructions.py build/bench/bare_engine build/src/zelvarion-test-pages"""

from __future__ import annotations

import collections
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ARGUMENTS = sys.argv[:]
del sys.argv[3:]  # suite.py reads its own arguments when imported
sys.path.insert(0, str(Path(__file__).resolve().parent))

import suite  # noqa: E402
from suite import Workspace, bs, gui  # noqa: E402

SHORT, LONG = 100, 1100
SETTLE_MS = 3000
FUNCTIONS = 25
# The libraries that draw, in software on the virtual display.
DRAWING = re.compile(r"GL|EGL|swrast|gbm|pixman|cairo|epoxy|drm")


def under_callgrind(out: Path) -> list[str]:
    return ["valgrind", "--tool=callgrind", "--trace-children=yes",
            "--trace-children-skip=*bwrap*,*WebKitNetworkProcess*,*xdg-dbus-proxy*",
            "--smc-check=all-non-file", "--dump-instr=no", f"--callgrind-out-file={out}/%p"]


def environment(folder: Path) -> dict[str, str]:
    settings = gui.user_environment(folder)
    settings["WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"] = "1"
    return settings


def counted(out: Path) -> list[str]:
    """The processes under callgrind of this run: each has its output file from its start.
    Only they are told what to do; valgrind runs of others on the machine are left alone."""
    return sorted({path.name.split(".")[0] for path in out.iterdir()})


def dump_and_end(out: Path) -> None:
    """The counts so far are written by every process of this run under callgrind, which then
    ends."""
    for pid in counted(out):
        subprocess.run(["callgrind_control", "--dump", pid], capture_output=True, timeout=300)
    time.sleep(5)
    for pid in counted(out):
        try:
            os.kill(int(pid), signal.SIGKILL)
        except (ProcessLookupError, ValueError):
            pass


def engine_run(engine: Path, root: Path, trips: int, out: Path) -> None:
    suite.MEASURE = suite.sequential_measure(trips, SETTLE_MS)
    profile = Path(tempfile.mkdtemp(dir=root))
    command = [str(engine), str(suite.engine_folder(root)) + "/", "measure.html"]
    process = subprocess.Popen(under_callgrind(out) + command,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               env=environment(profile))
    line = process.stdout.readline()
    dump_and_end(out)
    process.wait()
    if not line:
        raise SystemExit("the bare engine ended without a report")


def shell_run(shell: Path, server: bs.BridgeServer, trips: int, out: Path,
              round_number: int) -> None:
    suite.MEASURE = suite.sequential_measure(trips, SETTLE_MS)
    space = Workspace(shell)
    try:
        server.plan = {"round": round_number,
                       "requests": [{"eval": suite.SHELL_EVAL.replace("MEASURE", suite.MEASURE)}]}
        space.run(space.program_folder(), env=environment(space.root / "user"),
                  prefix=under_callgrind(out))
        (answer,) = server.wait_for_report(f"round-{round_number}", 1200)
        dump_and_end(out)
        if "ok" not in answer:
            raise SystemExit(f"the shell's page failed: {answer}")
    finally:
        space.cleanup()


def counts_by_library(out: Path) -> tuple[dict[str, collections.Counter],
                                          dict[str, collections.Counter]]:
    """Instructions of the UI and the web process, by library and by function."""
    found = {"UI": collections.Counter(), "web": collections.Counter()}
    functions = {"UI": collections.Counter(), "web": collections.Counter()}
    for path in out.iterdir():
        if path.stat().st_size == 0:
            continue
        text = path.read_text(errors="replace")
        command = re.search(r"^cmd: (.*)$", text, re.M)
        if not command:
            continue
        process = "web" if "WebKitWebProcess" in command.group(1) else "UI"
        listing = subprocess.run(["callgrind_annotate", "--auto=no", "--inclusive=no",
                                  "--threshold=100", str(path)],
                                 capture_output=True, text=True, check=True).stdout
        for line in listing.splitlines():
            entry = re.match(r"\s*([\d,]+)\s+(?:\([^)]*\)\s+)?(.*\S)\s*$", line)
            if not entry or "PROGRAM TOTALS" in line:
                continue
            library = re.search(r"\[([^\]]*)\]$", entry.group(2))
            name = library.group(1).rsplit("/", 1)[-1] if library else "JIT code and others"
            count = int(entry.group(1).replace(",", ""))
            found[process][re.sub(r"\.so[.\d]*$", "", name)] += count
            functions[process][entry.group(2)] += count
    return found, functions


def per_trip_of(counts: dict[int, dict[str, collections.Counter]]) -> dict[str, dict[str, float]]:
    return {process: {name: (counts[LONG][process][name] - counts[SHORT][process][name])
                      / (LONG - SHORT)
                      for name in counts[LONG][process] | counts[SHORT][process]}
            for process in ("UI", "web")}


def main() -> None:
    engine, shell = Path(ARGUMENTS[1]).resolve(), Path(ARGUMENTS[2]).resolve()
    root = Path(tempfile.mkdtemp(prefix="zelvarion-bench-"))
    server = bs.BridgeServer(root_page="manage-remote.html", plan={"round": 0}).start()
    per_trip: dict[str, dict[str, dict[str, float]]] = {}
    per_function: dict[str, dict[str, dict[str, float]]] = {}
    try:
        round_number = 0
        for side in ("engine", "shell"):
            counts, functions = {}, {}
            for trips in (SHORT, LONG):
                out = root / f"{side}-{trips}"
                out.mkdir()
                round_number += 1
                if side == "engine":
                    engine_run(engine, root, trips, out)
                else:
                    shell_run(shell, server, trips, out, round_number)
                counts[trips], functions[trips] = counts_by_library(out)
                print(f"{side}, {trips} trips done", file=sys.stderr, flush=True)
            per_trip[side] = per_trip_of(counts)
            per_function[side] = per_trip_of(functions)
    finally:
        server.stop()
        shutil.rmtree(root, ignore_errors=True)

    print(f"Instructions per round trip (callgrind, {LONG} minus {SHORT} trips), in thousands")
    print("| process | library | engine | shell | shell - engine |")
    print("|---|---|---|---|---|")
    for process in ("web", "UI"):
        libraries = per_trip["engine"][process].keys() | per_trip["shell"][process].keys()
        rows = sorted(libraries, key=lambda name: -abs(per_trip["shell"][process].get(name, 0)
                                                       - per_trip["engine"][process].get(name, 0)))
        total_engine = sum(per_trip["engine"][process].values())
        total_shell = sum(per_trip["shell"][process].values())
        print(f"| {process} | all | {total_engine / 1000:.1f} | {total_shell / 1000:.1f} | "
              f"{(total_shell - total_engine) / 1000:+.1f} |")
        # Drawing is no part of a trip (the page does not change), but how often a start-up
        # draws differs from run to run and shows up in the difference of the two runs.
        calm_engine = total_engine - sum(value for name, value in per_trip["engine"][process].items()
                                         if DRAWING.search(name))
        calm_shell = total_shell - sum(value for name, value in per_trip["shell"][process].items()
                                       if DRAWING.search(name))
        print(f"| {process} | all but drawing | {calm_engine / 1000:.1f} | {calm_shell / 1000:.1f} | "
              f"{(calm_shell - calm_engine) / 1000:+.1f} |")
        for library in rows[:6]:
            value_engine = per_trip["engine"][process].get(library, 0)
            value_shell = per_trip["shell"][process].get(library, 0)
            print(f"| {process} | {library} | {value_engine / 1000:.1f} | {value_shell / 1000:.1f} | "
                  f"{(value_shell - value_engine) / 1000:+.1f} |")

    # The figures to judge by: drawing is no part of a trip, but a start-up's drawing can
    # differ between the short and the long run by more than all the trips cost.
    for process in ("UI", "web"):
        totals = {side: sum(per_trip[side][process].values()) for side in ("engine", "shell")}
        calm = {side: totals[side] - sum(value for name, value in per_trip[side][process].items()
                                         if DRAWING.search(name))
                for side in ("engine", "shell")}
        print(f"{process} process, instructions per round trip, shell / engine: "
              f"{calm['shell'] / calm['engine']:.2f} without drawing "
              f"({totals['shell'] / totals['engine']:.2f} with it)")

    # Where each side's instructions go, function by function (their own instructions, not
    # those of what they call): the place to look for the shell's extra share.
    print(f"\nThe {FUNCTIONS} functions with the most instructions per round trip, in thousands")
    for process in ("web", "UI"):
        for side in ("engine", "shell"):
            print(f"\n{side}, {process} process")
            ranked = sorted(per_function[side][process].items(), key=lambda item: -item[1])
            for name, value in ranked[:FUNCTIONS]:
                print(f"{value / 1000:8.2f}  {name}")


if __name__ == "__main__":
    main()
