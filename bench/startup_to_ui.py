#!/usr/bin/python3
"""How long a start takes until "[KOVRA] Starte UI..." while the timing server already answers:
the part of every start the user waits through before the window is assembled.

Usage: unshare --net -- bench/startup_to_ui.py build/src/zelvarion [runs]
(inside a private network namespace, so port 8787 is the benchmark's own)."""
import os
import socket
import statistics
import subprocess
import sys
import time

binary = os.path.realpath(sys.argv[1])
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 20
subprocess.run(["ip", "link", "set", "lo", "up"], check=True)

listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", 8787))
listener.listen(64)

env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
first_line, ui_line = [], []
for _ in range(runs):
    start = time.monotonic()
    shell = subprocess.Popen([binary], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    for index, line in enumerate(shell.stdout):
        if index == 0:
            first_line.append(time.monotonic() - start)
        if line == "[KOVRA] Starte UI...\n".encode():
            ui_line.append(time.monotonic() - start)
    shell.wait()  # without a display the shell then ends through its fatal path

def ms(values):
    return f"median {statistics.median(values) * 1000:.1f} ms, min {min(values) * 1000:.1f} ms"

print(f"{runs} runs; first console line: {ms(first_line)}; 'Starte UI...': {ms(ui_line)}")
