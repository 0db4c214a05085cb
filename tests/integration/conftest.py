"""Shared fixtures: the binary under test, a workspace per test, and the guarantee that port
8787 is this test run's own."""

import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))

from zelvarion_testing import net, procfs  # noqa: E402
from zelvarion_testing.program import Workspace, binary_under_test  # noqa: E402


@pytest.fixture(scope="session")
def binary() -> Path:
    try:
        return binary_under_test()
    except RuntimeError as error:
        pytest.fail(str(error), pytrace=False)


@pytest.fixture(scope="session", autouse=True)
def private_network() -> None:
    # Another timing server on the machine would answer the program's probe and falsify
    # every transcript; the port must be ours alone.
    if not procfs.in_private_namespace():
        pytest.fail("the integration tests need a private network namespace: "
                    "run them as tests/run-isolated /usr/bin/python3 -m pytest ...", pytrace=False)


@pytest.fixture
def workspace(binary: Path):
    if not net.wait_for_port("refused", timeout=3.0):
        pytest.fail("127.0.0.1:8787 still answers: a server of an earlier test was left running",
                    pytrace=False)
    space = Workspace(binary)
    yield space
    space.cleanup()
