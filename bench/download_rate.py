#!/usr/bin/python3
"""A large download in the window: how long it holds the shell's event loop at most, and its rate
against curl fetching the same file from the same server in the same run.

The timing page links a 200 MB attachment; a key press in the window follows the link. The
shell runs with bench/loop_heartbeat.cpp preloaded, which notes a beat of its event loop every
2 ms; the longest gap between beats from the request's arrival to the file's final name is the
longest time the loop was held. Each run has one curl fetch and one download by the window, side
by side; a rate is the file's size over the time from the request's arrival at the server to the
complete file (curl's exit; the window's renamed file). Reported: the longest gap, and the
window's rate over curl's as a ratio of medians and of minima.

Usage: tests/run-isolated tests/run-with-display /usr/bin/python3 bench/download_rate.py \
           build/src/zelvarion build/bench/libloop_heartbeat.so [runs]"""

import http.server
import os
import statistics
import subprocess
import sys
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path[:0] = [str(ROOT / "tests" / "support")]

from zelvarion_testing import gui, net  # noqa: E402
from zelvarion_testing.program import Workspace  # noqa: E402

SIZE = 200 * 1024 * 1024
NAME = "Gross.bin"
RUNS = int(sys.argv[3]) if len(sys.argv) > 3 else 5
LONGEST_HOLD_GOAL_MS = 50.0
RATE_GOAL = 0.8
TIMEOUT = 300.0
PAGE = (b"<!doctype html><meta charset=utf-8><title>Zeitnahme</title>"
        b"<body style='margin:0;height:100vh;background:#1f6f8b'><a id=big href='/big.bin'>Export</a>"
        b"<script>addEventListener('keydown',e=>{if(e.key==='g')document.getElementById('big').click()})"
        b"</script></body>")


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args) -> None:
        pass

    def do_GET(self) -> None:  # noqa: N802 (http.server's naming)
        owner: BenchServer = self.server.owner  # type: ignore[attr-defined]
        if self.path == "/big.bin":
            owner.arrived(time.monotonic_ns())
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Disposition", f'attachment; filename="{NAME}"')
            self.send_header("Content-Length", str(SIZE))
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
            self.wfile.flush()
            with open(owner.data, "rb") as data:
                self.connection.sendfile(data)
            return
        body, kind = (b'{"running":true}', "application/json") if self.path == "/state" else (PAGE, "text/html")
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Access-Control-Allow-Origin", "*")
        self.end_headers()
        self.wfile.write(body)


class BenchServer(net.BackgroundHttpServer):
    handler_class = _Handler

    def __init__(self, data: Path) -> None:
        self.data = data
        self.arrivals: list[int] = []
        self.lock = threading.Lock()

    def arrived(self, at: int) -> None:
        with self.lock:
            self.arrivals.append(at)

    def last_arrival(self) -> int:
        with self.lock:
            return self.arrivals[-1]


def wait_for(condition, what: str):
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.002)
    raise SystemExit(f"{what} did not happen within {TIMEOUT} s")


def beats(path: Path) -> list[int]:
    return [int(line) for line in path.read_text().split()] if path.exists() else []


def longest_gap_ms(all_beats: list[int], start: int, end: int) -> float:
    """The longest gap between beats that overlaps [start, end]: a hold that began before the
    request or ended after the file was final still counts."""
    before = [b for b in all_beats if b < start][-1:]
    inside = [b for b in all_beats if start <= b <= end]
    after = [b for b in all_beats if b > end][:1]
    span = before + inside + after
    return max((b - a for a, b in zip(span, span[1:])), default=end - start) / 1e6


def main() -> None:
    binary, heartbeat = Path(sys.argv[1]).resolve(), Path(sys.argv[2]).resolve()
    space = Workspace(binary)
    try:
        data = space.root / "big.bin"
        with open(data, "wb") as out:
            for _ in range(SIZE // (1 << 20)):
                out.write(os.urandom(1 << 20))
        folder = space.root / "Downloads"
        config = space.root / "user" / "config"
        config.mkdir(parents=True)
        (config / "user-dirs.dirs").write_text(f'XDG_DOWNLOAD_DIR="{folder}"\n')
        beat_file = space.root / "beats.txt"
        env = gui.user_environment(space.root / "user", LD_PRELOAD=str(heartbeat),
                                   ZELVARION_BENCH_HEARTBEAT=str(beat_file),
                                   ZELVARION_BENCH_HEARTBEAT_PROGRAM=binary.name)
        curl_times, window_times, gaps, notice_gaps = [], [], [], []
        with BenchServer(data) as server:
            run = space.run(space.program_folder(), env=env, stderr=space.root / "stderr.txt")
            window = gui.wait_for_main_window(run.pid)
            wait_for(lambda: len(beats(beat_file)) > 100, "the heartbeat")
            for _ in range(RUNS):
                fetched = space.root / "curl.bin"
                done = subprocess.run(["curl", "-s", "-o", str(fetched), f"http://{net.HOST}:{net.PORT}/big.bin"])
                end = time.monotonic_ns()
                if done.returncode != 0 or fetched.stat().st_size != SIZE:
                    raise SystemExit("curl did not fetch the file")
                curl_times.append((end - server.last_arrival()) / 1e9)
                fetched.unlink()

                before = len(server.arrivals)
                gui.press(window, "g")
                final = folder / NAME
                end = wait_for(lambda: final.exists() and time.monotonic_ns(), "the window's download")
                start = wait_for(lambda: len(server.arrivals) > before and server.last_arrival(), "the request")
                if final.stat().st_size != SIZE:
                    raise SystemExit("the window's file is not complete")
                window_times.append((end - start) / 1e9)
                # The notice comes right after the rename: the second after it counts too.
                time.sleep(1.0)
                gaps.append(longest_gap_ms(beats(beat_file), start, end))
                notice_gaps.append(longest_gap_ms(beats(beat_file), end, end + 1_000_000_000))
                final.unlink()
        mb = SIZE / 1e6
        curl_rates = [mb / t for t in curl_times]
        window_rates = [mb / t for t in window_times]
        print(f"download of {SIZE // (1 << 20)} MiB, {RUNS} runs side by side")
        print(f"{'run':>4} {'curl MB/s':>10} {'window MB/s':>12} {'longest hold ms':>16} {'then, notice ms':>16}")
        for i, (c, w, g, n) in enumerate(zip(curl_rates, window_rates, gaps, notice_gaps), 1):
            print(f"{i:>4} {c:>10.0f} {w:>12.0f} {g:>16.1f} {n:>16.1f}")
        median_ratio = statistics.median(window_rates) / statistics.median(curl_rates)
        best_ratio = max(window_rates) / max(curl_rates)  # the minima of the times
        longest = max(gaps + notice_gaps)
        print(f"rate, window / curl: {median_ratio:.2f} (medians), {best_ratio:.2f} (minima of the times); "
              f"goal at least {RATE_GOAL}: {'met' if min(median_ratio, best_ratio) >= RATE_GOAL else 'MISSED'}")
        print(f"longest hold of the event loop: {longest:.1f} ms (median of runs {statistics.median(gaps):.1f} ms); "
              f"goal at most {LONGEST_HOLD_GOAL_MS:.0f} ms: {'met' if longest <= LONGEST_HOLD_GOAL_MS else 'MISSED'}")
    finally:
        space.cleanup()


if __name__ == "__main__":
    main()
