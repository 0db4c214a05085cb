"""Shared fixtures of the window tests: the binary under test, a private display with a window
manager, a private port 8787, and a workspace per test whose runs see this display and keep
their profile in folders of their own."""

import os
import subprocess
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))

from zelvarion_testing import gui, net, procfs  # noqa: E402
from zelvarion_testing.program import Workspace, binary_under_test  # noqa: E402


@pytest.fixture(scope="session")
def binary() -> Path:
    try:
        return binary_under_test()
    except RuntimeError as error:
        pytest.fail(str(error), pytrace=False)


@pytest.fixture(scope="session", autouse=True)
def private_network_and_display() -> None:
    # Another timing server on the machine would answer the program's probe, and another
    # desktop would receive the windows and key presses.
    if not procfs.in_private_namespace():
        pytest.fail("the window tests need a private network namespace: run them as "
                    "tests/run-isolated tests/run-with-display /usr/bin/python3 -m pytest ...", pytrace=False)
    if not os.environ.get("DISPLAY"):
        pytest.fail("the window tests need a display: run them under tests/run-with-display", pytrace=False)
    check = subprocess.run(["wmctrl", "-m"], capture_output=True, text=True)
    if check.returncode != 0:
        pytest.fail(f"no window manager on {os.environ['DISPLAY']}: {check.stderr.strip()}", pytrace=False)


class GuiWorkspace(Workspace):
    """A workspace whose runs open their windows on the test's display, with the user folders
    of a profile below the workspace (profile names a second one when a test needs it)."""

    def user_environment(self, profile: str = "user", **overrides) -> dict:
        return gui.user_environment(self.root / profile, **overrides)

    def start(self, program_folder: Path, profile: str = "user", **overrides):
        env = self.user_environment(profile, **overrides)
        count = len(self._runs)
        return self.run(program_folder, env=env, stderr=self.root / f"stderr-{count}.txt")

    def stderr_of(self, index: int) -> str:
        path = self.root / f"stderr-{index}.txt"
        return path.read_text(errors="replace") if path.exists() else ""


@pytest.fixture
def workspace(binary: Path, request):
    if not net.wait_for_port("refused", timeout=3.0):
        pytest.fail("127.0.0.1:8787 still answers: a server of an earlier test was left running",
                    pytrace=False)
    space = GuiWorkspace(binary)
    yield space
    failed = getattr(request.node, "failed_call", False)
    if failed:
        # What the program said on standard error usually explains a missing window.
        for index in range(len(space._runs)):
            text = space.stderr_of(index)
            if text:
                sys.stderr.write(f"--- standard error of run {index} ---\n{text}\n")
        try:
            path = gui.save_screenshot(gui.screenshot(), request.node.name)
            sys.stderr.write(f"screenshot at the failure: {path}\n")
        except Exception as error:  # noqa: BLE001 (a report only)
            sys.stderr.write(f"no screenshot: {error}\n")
    space.cleanup()


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    if report.when == "call" and report.failed:
        item.failed_call = True
