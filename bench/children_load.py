#!/usr/bin/python3
"""Commands while a page's programs run: an own page (tests/gui/pages/children-load.html) times
stdinWrite and killChild to children of its own, an App request and a 1 MiB post (the mean of
several in a row, the page's clock having a resolution of 1 ms), first with no
other child running and then with 150 node children that wait on their input, started with
"execute". Prints the times side by side with their ratios (of medians and of minima), and the
shell's thread count with the children running.

Usage: tests/run-isolated tests/run-with-display /usr/bin/python3 bench/children_load.py \\
           build/src/zelvarion-test-pages [runs]
(a private network namespace, so port 8787 is the bench's, and a private X display)."""

import statistics
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path[:0] = [str(ROOT / "tests" / "support"), str(ROOT / "tests" / "gui")]

import bridge_support as bs  # noqa: E402
from zelvarion_testing import gui, procfs  # noqa: E402
from zelvarion_testing.program import Workspace  # noqa: E402

CHILDREN = 150
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 5
MOVE_PAGE = b"<!doctype html><script>location.replace('kovra://localhost/children-load.html')</script>"
TIMEOUT = 600.0
REQUESTS = [("stdinWrite", "stdinWrite to a child"), ("killChild", "killChild of a child"),
            ("app", "App getAppVersion"), ("post1MiB", "a 1 MiB post (App)")]


class _Handler(bs._Handler):
    def do_GET(self) -> None:  # noqa: N802 (http.server's naming)
        if self.path == "/":
            self._send(200, MOVE_PAGE, "text/html; charset=utf-8")
        else:
            super().do_GET()


class LoadServer(bs.BridgeServer):
    handler_class = _Handler

    def __init__(self) -> None:
        super().__init__(plan={"runs": RUNS, "children": CHILDREN, "settleMs": 3000})
        self.threads: list[int] = []

    def take_report(self, name: str, body: bytes) -> None:
        if name.startswith("started.") and self.shell_pid:
            count = procfs.status_number(self.shell_pid, "Threads")
            if count is not None:
                self.threads.append(count)
        super().take_report(name, body)


def main() -> None:
    binary = Path(sys.argv[1]).resolve()
    space = Workspace(binary)
    server = LoadServer().start()
    problem = None
    try:
        run = space.run(space.program_folder(), env=gui.user_environment(space.root / "user"),
                        stderr=space.root / "stderr.txt")
        server.shell_pid = run.pid
        run.wait_for_ui()
        done = server.wait_for_report("done", TIMEOUT)
        if isinstance(done, dict) and "failure" in done:
            problem = done["failure"]
        run.finish()
    except AssertionError as error:
        problem = str(error)
    finally:
        server.stop()
        space.cleanup()

    reports = server.reports
    idle = [reports[f"idle.{n}"] for n in range(1, RUNS + 1) if f"idle.{n}" in reports]
    loaded = [reports[f"loaded.{n}"] for n in range(1, RUNS + 1) if f"loaded.{n}" in reports]
    started = [reports[f"started.{n}"] for n in range(1, RUNS + 1) if f"started.{n}" in reports]
    print(f"Commands with {CHILDREN} running children against none, {len(loaded)} runs"
          " (ms: median [min]; ratios of medians and of minima)")
    print(f"{'':30} {'no child':>18} {f'{CHILDREN} children':>18} {'ratio':>14}")
    for key, label in REQUESTS:
        before = [r[key] for r in idle]
        after = [r[key] for r in loaded]
        if not before or not after:
            continue
        ratio = (f"{statistics.median(after) / statistics.median(before):.2f} "
                 f"[{min(after) / min(before):.2f}]" if min(before) > 0 else "-")
        print(f"{label:30} {statistics.median(before):>9.1f} [{min(before):>5.1f}] "
              f"{statistics.median(after):>9.1f} [{min(after):>5.1f}] {ratio:>14}")
    if started:
        print(f"{'starting the children':30} {'':>18} "
              f"{statistics.median([s['startMs'] for s in started]):>9.0f} ms in all")
    if server.threads:
        print(f"{'shell threads with them':30} {'':>18} {statistics.median(server.threads):>9.0f}")
    if problem:
        print(f"problem: {problem}", file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
