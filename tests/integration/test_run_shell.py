"""scripts/run-shell without a display, as `make run` uses it on a fresh machine: a virtual
display that is slow to come up and a window manager that is slow to start must still end
with a screenshot of the painted window, on a display number nobody else uses, and nothing of
it may stay behind once it is ended."""

import os
import signal
import subprocess
import threading
import time
from pathlib import Path

from PIL import Image

from zelvarion_testing import net, procfs
from zelvarion_testing.program import base_environment, write_executable

RUN_SHELL = Path(__file__).resolve().parents[2] / "scripts" / "run-shell"
SLOW_DISPLAY_SECONDS = 6  # longer than the old script's fixed five seconds of waiting
SLOW_WM_SECONDS = 3


class LineReader(threading.Thread):
    """Collects the lines of a process's output as they come."""

    def __init__(self, stream) -> None:
        super().__init__(daemon=True)
        self.stream = stream
        self.lines: list[str] = []
        self.start()

    def run(self) -> None:
        for line in self.stream:
            self.lines.append(line)

    def wait_for(self, prefix: str, timeout: float) -> str:
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = [line for line in self.lines if line.startswith(prefix)]
            if found:
                return found[0]
            if not self.is_alive():
                break
            time.sleep(0.1)
        raise AssertionError(f"no line {prefix!r} within {timeout} s:\n{''.join(self.lines)}")


def test_a_slow_display_and_window_manager_still_end_with_the_screenshot(workspace):
    slow = workspace.root / "slow"
    write_executable(slow / "Xvfb", f"#!/bin/sh\nsleep {SLOW_DISPLAY_SECONDS}\nexec /usr/bin/Xvfb \"$@\"\n")
    write_executable(slow / "openbox", f"#!/bin/sh\nsleep {SLOW_WM_SECONDS}\nexec /usr/bin/openbox \"$@\"\n")
    program = workspace.program_folder()
    shot = workspace.root / "shot.png"
    env = base_environment(PATH=f"{slow}:/usr/bin:/bin", HOME=str(workspace.root),
                           RUN_SHELL_SCREENSHOT=str(shot))
    for name in ("DISPLAY", "WAYLAND_DISPLAY"):
        env.pop(name, None)

    # A display taken before: run-shell must find another one by itself.
    taken_read, taken_write = os.pipe()
    taken = subprocess.Popen(["/usr/bin/Xvfb", "-displayfd", str(taken_write), "-nolisten", "tcp"],
                             pass_fds=[taken_write], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(taken_write)
    with os.fdopen(taken_read) as reader:
        taken_display = reader.readline().strip()
    assert taken_display, "the test's own Xvfb did not start"

    with net.HttpStandIn():
        run = subprocess.Popen([str(RUN_SHELL), str(program / "zelvarion")], env=env, cwd=workspace.root,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                               start_new_session=True)
        try:
            output = LineReader(run.stdout)
            try:
                runs_on = output.wait_for("The shell runs on the virtual display", 120)
            except AssertionError as error:
                raise AssertionError(f"{error}\n(run-shell ended with {run.poll()})") from None
            assert f"Screenshot of the window: {shot}\n" in output.lines, output.lines
            display = runs_on.split("virtual display ", 1)[1].split(";")[0]
            assert display != f":{taken_display}", output.lines
            with Image.open(shot) as image:
                assert len(image.convert("RGB").getcolors(maxcolors=1 << 20) or []) > 1, "a blank screenshot"
            assert Path(f"/tmp/.X11-unix/X{display[1:]}").exists()
        finally:
            # The script alone, as a service manager would end it: it must end the rest itself.
            run.send_signal(signal.SIGTERM)
            code = run.wait(timeout=30)
            taken.terminate()
            taken.wait(timeout=10)
    assert code == 143
    # The display, the window manager and the shell end with the script.
    assert not Path(f"/tmp/.X11-unix/X{display[1:]}").exists()
    deadline = time.monotonic() + 10
    while procfs.processes_using(workspace.root) and time.monotonic() < deadline:
        time.sleep(0.1)
    assert procfs.processes_using(workspace.root) == []
