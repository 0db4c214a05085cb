"""The Debian package that `make package` builds: what it holds and declares, what lintian says
of it, and the program unpacked from it, started through its command on the PATH, which finds
server.js beside its real path."""

import os
import shutil
import subprocess
import tempfile
from pathlib import Path

import pytest

from zelvarion_testing import console, net
from zelvarion_testing.program import base_environment

PACKAGE_DIR_VARIABLE = "ZELVARION_PACKAGE_DIR"


@pytest.fixture(scope="module")
def package() -> Path:
    folder = Path(os.environ.get(PACKAGE_DIR_VARIABLE, ""))
    found = sorted(folder.glob("zelvarion_*.deb")) if folder.is_dir() else []
    if len(found) != 1:
        pytest.fail(f"{PACKAGE_DIR_VARIABLE} must name the folder holding the one built package; "
                    f"found {found} in {folder!s}", pytrace=False)
    return found[0]


@pytest.fixture(scope="module")
def unpacked(package: Path):
    root = Path(tempfile.mkdtemp(prefix="zelvarion-package-"))
    subprocess.run(["dpkg-deb", "-x", str(package), str(root)], check=True)
    yield root
    shutil.rmtree(root, ignore_errors=True)


def field(package: Path, name: str) -> str:
    return subprocess.run(["dpkg-deb", "-f", str(package), name], check=True,
                          capture_output=True, text=True).stdout.strip()


def test_the_package_holds_the_program_beside_its_server_and_declares_what_it_needs(package, unpacked):
    program = unpacked / "usr/lib/zelvarion"
    assert sorted(p.name for p in program.iterdir()) == ["server.js", "web-process", "zelvarion"]
    assert os.access(program / "zelvarion", os.X_OK)
    # The web process module, in a folder of its own: WebKit loads every module there.
    assert [p.name for p in (program / "web-process").iterdir()] == ["libzelvarion-page-channel.so"]
    command = unpacked / "usr/bin/zelvarion"
    assert command.is_symlink() and os.readlink(command) == "../lib/zelvarion/zelvarion"
    desktop = (unpacked / "usr/share/applications/zelvarion.desktop").read_text()
    assert "Exec=zelvarion\n" in desktop and "Icon=zelvarion\n" in desktop
    assert (unpacked / "usr/share/icons/hicolor/256x256/apps/zelvarion.png").is_file()
    assert (unpacked / "usr/share/icons/hicolor/scalable/apps/zelvarion.svg").is_file()
    depends = [entry.split()[0] for entry in field(package, "Depends").split(", ")]
    for needed in ["nodejs", "libwebkit2gtk-4.1-0", "libgtk-3-0"]:
        assert needed in depends, depends


def test_lintian_finds_no_error(package):
    result = subprocess.run(["lintian", "--fail-on", "error", str(package)], capture_output=True, text=True)
    errors = [line for line in result.stdout.splitlines() if line.startswith("E:")]
    assert result.returncode == 0 and errors == [], result.stdout + result.stderr


def test_started_from_the_path_it_starts_the_server_beside_its_real_path(workspace, unpacked):
    data_home = workspace.root / "data"
    env = base_environment(PATH=f"{unpacked / 'usr/bin'}:/usr/bin:/bin", XDG_DATA_HOME=str(data_home),
                           HOME=str(workspace.root))
    with workspace.run(unpacked / "usr/bin", env=env) as run:
        run.wait_for_ui(timeout=15)
    script = unpacked / "usr/lib/zelvarion/server.js"
    assert run.transcript() == console.started_and_ready("node", str(script), console.printed_pid(run.output))
    # The stand-in server writes to the user's data folder, never into the program's.
    assert (data_home / "zelvarion").is_dir()
    assert sorted(p.name for p in script.parent.iterdir()) == ["server.js", "web-process", "zelvarion"]


def test_with_the_server_answering_it_only_starts_the_ui(workspace, unpacked):
    env = base_environment(PATH=f"{unpacked / 'usr/bin'}:/usr/bin:/bin", HOME=str(workspace.root))
    with net.HttpStandIn():
        with workspace.run(unpacked / "usr/bin", env=env) as run:
            run.wait_for_ui(timeout=15)
    assert run.transcript() == console.already_running()
