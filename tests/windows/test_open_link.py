"""Links opened through the Win32 layer under Wine, as module Shell's "open" hands them on once a
link passed its checks (under Wine it passes none: without icu.dll the open pattern cannot be
checked, so the page's request is refused before this point): the https handler registered in
the prefix, a stand-in that writes down what it received, gets the link as one argument, with
the desktop's handler and with a program named by "with"."""

from __future__ import annotations

import shutil
import subprocess
import time
from pathlib import Path

import pytest

from conftest import Wine, WindowsBuild, windows_path

HANDLER_KEY = r"HKCR\https\shell\open\command"


def received(handler: Path, timeout: float = 30.0) -> list[str]:
    """The arguments the handler got, once it has written them."""
    opened = handler.parent / "opened.txt"
    deadline = time.monotonic() + timeout
    while not opened.exists():
        assert time.monotonic() < deadline, "the handler was not started"
        time.sleep(0.05)
    return opened.read_bytes().decode().split("\0")[:-1]


def registry(wine: Wine, *arguments: str) -> subprocess.CompletedProcess:
    return subprocess.run(["wine", "reg", *arguments], env=wine.environment, capture_output=True,
                          timeout=60)


@pytest.fixture
def https_handler(wine: Wine, windows_build: WindowsBuild, tmp_path: Path):
    """The stand-in handler registered for https in the prefix, as a browser registers; the
    prefix's own command (Wine's browser, which would hand the link to the desktop) comes back
    afterwards."""
    handler = tmp_path / "browser" / "handler.exe"
    handler.parent.mkdir()
    shutil.copy(windows_build.link_handler, handler)
    before = registry(wine, "query", HANDLER_KEY, "/ve")
    own = before.stdout.decode(errors="replace").split("REG_SZ", 1)
    added = registry(wine, "add", HANDLER_KEY, "/ve", "/t", "REG_SZ", "/f", "/d",
                     f'"{windows_path(handler)}" "%1"')
    assert added.returncode == 0, added
    yield handler
    if before.returncode == 0 and len(own) == 2:
        registry(wine, "add", HANDLER_KEY, "/ve", "/t", "REG_SZ", "/f", "/d", own[1].strip())
    else:
        registry(wine, "delete", HANDLER_KEY, "/f")


def test_the_desktops_handler_receives_the_link_as_one_argument(
        wine: Wine, windows_build: WindowsBuild, https_handler: Path):
    link = "https://example.org/zeit?lauf=1&runde=2"
    run = wine.run(windows_build.link_opening, arguments=["open", link])
    assert (run.returncode, run.stdout) == (0, b"opened"), run
    assert received(https_handler) == [link]


@pytest.mark.parametrize("link", [
    "https://example.org/zeit?lauf=1&runde=2",
    # Spaces, quotation marks and backslashes before them stay inside the one argument.
    'https://example.org/Lauf 2/"Zielzeit" \\"x\\\\',
    "https://example.org/J\u00fcrgen/\u03a9-\u65e5\u672c",
])
def test_a_program_named_with_receives_the_link_as_one_argument(
        wine: Wine, windows_build: WindowsBuild, tmp_path: Path, link: str):
    # The program is found where the shell's own search finds programs: here on the path.
    program = tmp_path / "programs" / "firefox.exe"
    program.parent.mkdir()
    shutil.copy(windows_build.link_handler, program)
    run = wine.run(windows_build.link_opening, extra_path=program.parent,
                   arguments=["with", "firefox", link])
    assert (run.returncode, run.stdout) == (0, b"opened"), run
    assert received(program) == [link]


def test_a_program_found_nowhere_is_a_failure_with_the_systems_words(
        wine: Wine, windows_build: WindowsBuild):
    run = wine.run(windows_build.link_opening,
                   arguments=["with", "zelvarion-kein-browser", "https://example.org/"])
    assert run.returncode == 1, run
    assert run.stdout.endswith(b" (os error 2)"), run.stdout
