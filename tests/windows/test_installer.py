"""The Windows installer of `make windows-package`: its tables read with msitools' msiinfo, and
its life under Wine: a silent install, the installed program's start-up, the same version again,
a higher version and a lower one, and a silent uninstall."""

from __future__ import annotations

import re
import subprocess
import tempfile
from pathlib import Path

import pytest

from conftest import Wine, WindowsBuild, windows_path
from test_wine_startup import assert_runtime_missing_end
from zelvarion_testing import console, net

REPOSITORY = Path(__file__).resolve().parents[2]
BUILD_MSI = REPOSITORY / "scripts" / "build-msi"
UPGRADE_CODE = "{0E55BAB8-D747-4494-B25C-A852823A9A3F}"
FILES = ("zelvarion.exe", "WebView2Loader.dll", "server.js")
UNINSTALL_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"


def project_version(build: WindowsBuild) -> str:
    for line in (build.folder / "CMakeCache.txt").read_text().splitlines():
        if line.startswith("CMAKE_PROJECT_VERSION:STATIC="):
            return line.split("=", 1)[1]
    pytest.fail("the build folder's CMakeCache.txt names no project version", pytrace=False)


@pytest.fixture(scope="module")
def msi(windows_build: WindowsBuild) -> Path:
    path = windows_build.folder / f"zelvarion-{project_version(windows_build)}-x64.msi"
    if not path.is_file():
        pytest.fail(f"{path} is missing: run `make windows-package` first", pytrace=False)
    return path


def table(msi: Path, name: str, streams: Path | None = None) -> list[list[str]]:
    """The rows of one table; msiinfo's first three lines are the column names, types and key.
    msiinfo writes a table's binary cells as files into a folder of the table's name under its
    working folder: streams, else a temporary folder."""
    with tempfile.TemporaryDirectory() as scratch:
        text = subprocess.run(["msiinfo", "export", str(msi.resolve()), name], check=True,
                              capture_output=True, text=True, cwd=streams or scratch).stdout
    return [line.split("\t") for line in text.splitlines()[3:]]


def msiexec(wine: Wine, *arguments: str) -> int:
    return subprocess.run(["wine", "msiexec", *arguments, "/qn"], env=wine.environment,
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=120).returncode


def user_folder(wine: Wine) -> Path:
    users = Path(wine.environment["WINEPREFIX"]) / "drive_c" / "users"
    found = [folder for folder in users.iterdir()
             if folder.name != "Public" and (folder / "AppData").is_dir()]
    assert len(found) == 1, found
    return found[0]


def install_folder(wine: Wine) -> Path:
    return user_folder(wine) / "AppData" / "Local" / "Programs" / "Zelvarion"


def shortcut(wine: Wine) -> Path:
    return (user_folder(wine) / "AppData" / "Roaming" / "Microsoft" / "Windows" / "Start Menu"
            / "Programs" / "Zelvarion.lnk")


def installed_versions(wine: Wine) -> list[str]:
    """DisplayVersion of every Apps entry named Zelvarion. Windows keeps a per-user product's
    entry under HKCU, Wine under HKLM: both are read."""
    versions = []
    for root in ("HKCU", "HKLM"):
        query = subprocess.run(["wine", "reg", "query", f"{root}\\{UNINSTALL_KEY}", "/s"],
                               env=wine.environment, stdin=subprocess.DEVNULL,
                               capture_output=True, timeout=60)
        entries: list[dict[str, str]] = []
        for line in query.stdout.decode(errors="replace").splitlines():
            if line.startswith("HKEY_"):
                entries.append({})
            elif entries and "REG_" in line:
                name, _, value = line.strip().partition("    REG_SZ    ")
                entries[-1][name] = value
        versions += [entry.get("DisplayVersion", "") for entry in entries
                     if entry.get("DisplayName") == "Zelvarion"]
    return versions


@pytest.fixture
def installs(wine_prefix: Wine):
    """The installers a test installs; whatever stays installed is removed afterwards, so the
    shared prefix is left as it was."""
    used: list[Path] = []
    yield used
    for path in reversed(used):
        msiexec(wine_prefix, "/x", windows_path(path))
    assert installed_versions(wine_prefix) == []


def test_tables_name_the_product_its_upgrade_code_and_its_icon(msi: Path, tmp_path: Path,
                                                               windows_build: WindowsBuild):
    properties = dict(row[:2] for row in table(msi, "Property"))
    assert properties["ProductName"] == "Zelvarion"
    assert properties["ProductVersion"] == project_version(windows_build)
    assert properties["Manufacturer"] == "Zelvarion"
    assert properties["UpgradeCode"] == UPGRADE_CODE
    assert properties["ARPPRODUCTICON"] == "zelvarion.exe"
    # The icon of Apps and of the shortcut is the program itself, which carries the icon group.
    assert [row[0] for row in table(msi, "Icon", streams=tmp_path)] == ["zelvarion.exe"]
    assert (tmp_path / "Icon" / "Icon.zelvarion.exe").read_bytes() == \
        windows_build.program.read_bytes()
    assert sorted(row[2].split("|")[-1] for row in table(msi, "File")) == sorted(FILES)
    # The shortcut in the Start menu, to the installed program, with the program's icon.
    [link] = table(msi, "Shortcut")
    assert (link[1], link[2], link[4], link[8]) == (
        "ProgramMenuFolder", "Zelvarion", "[INSTALLDIR]zelvarion.exe", "zelvarion.exe")
    # The shortcut carries the program's application user model id, so the running window and
    # a pinned shortcut are one taskbar button; the program sets the same id for its process.
    [model_id] = table(msi, "MsiShortcutProperty")
    assert model_id[1:3] == ["ZelvarionShortcut", "System.AppUserModel.ID"], model_id
    assert model_id[3].encode("utf-16-le") + b"\0\0" in windows_build.program.read_bytes()
    # Per user: no ALLUSERS, and the summary's word count (msiinfo's "Source") says that no
    # administrator rights are needed (bit 3).
    assert "ALLUSERS" not in properties
    summary = subprocess.run(["msiinfo", "suminfo", str(msi)], check=True, capture_output=True,
                             text=True).stdout
    word_count = re.search(r"^Source: ([0-9]+)", summary, re.MULTILINE)
    assert word_count and int(word_count.group(1)) & 8, summary


def test_silent_install_runs_the_program_and_uninstall_removes_it(wine: Wine, msi: Path,
                                                                  windows_build: WindowsBuild,
                                                                  installs):
    installs.append(msi)
    assert msiexec(wine, "/i", windows_path(msi)) == 0
    folder = install_folder(wine)
    for name in FILES:
        assert (folder / name).read_bytes() == (windows_build.program.parent / name).read_bytes()
    link = shortcut(wine).read_bytes()
    assert b"\\AppData\\Local\\Programs\\Zelvarion\\zelvarion.exe" in link
    assert installed_versions(wine) == [project_version(windows_build)]

    # The installed program up to its window shell, which finds no WebView2 runtime under Wine.
    with net.TcpListener():
        run = wine.run(folder / "zelvarion.exe")
    assert run.stdout == console.already_running()
    assert_runtime_missing_end(run)

    assert msiexec(wine, "/x", windows_path(msi)) == 0
    installs.clear()
    assert not folder.exists()
    assert not shortcut(wine).exists()
    assert installed_versions(wine) == []


def test_the_same_version_again_and_a_higher_one_leave_one_install(wine_prefix: Wine, msi: Path,
                                                                   windows_build: WindowsBuild,
                                                                   tmp_path: Path, installs):
    wine = wine_prefix
    version = project_version(windows_build)
    major, minor, patch = (int(part) for part in version.split("."))
    # The same version from another build (a new product code), and a higher one.
    rebuilt = tmp_path / "rebuilt.msi"
    higher = tmp_path / "higher.msi"
    for path, its_version in ((rebuilt, version), (higher, f"{major}.{minor}.{patch + 1}")):
        subprocess.run([str(BUILD_MSI), str(windows_build.program.parent), its_version,
                        str(path)], check=True, capture_output=True, timeout=300)
    assert dict(row[:2] for row in table(rebuilt, "Property"))["ProductCode"] != \
        dict(row[:2] for row in table(msi, "Property"))["ProductCode"]

    installs.extend([msi, rebuilt, higher])
    for path in (msi, msi, rebuilt):
        assert msiexec(wine, "/i", windows_path(path)) == 0
        assert installed_versions(wine) == [version]
    assert msiexec(wine, "/i", windows_path(higher)) == 0
    assert installed_versions(wine) == [f"{major}.{minor}.{patch + 1}"]
    assert (install_folder(wine) / "zelvarion.exe").is_file()
    assert shortcut(wine).is_file()

    # A lower version refuses to replace a higher one.
    assert msiexec(wine, "/i", windows_path(msi)) != 0
    assert installed_versions(wine) == [f"{major}.{minor}.{patch + 1}"]

    assert msiexec(wine, "/x", windows_path(higher)) == 0
    assert installed_versions(wine) == []
    assert not install_folder(wine).exists()
    assert not shortcut(wine).exists()
