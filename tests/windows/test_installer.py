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


# Where the WebView2 runtime's installer records its version, as Microsoft's "Detect if a
# WebView2 Runtime is already installed" names it: per machine in the 32-bit view of HKLM, per
# user in HKCU.
RUNTIME_CLIENT = r"Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
RUNTIME_KEYS = {"machine": (rf"HKLM\SOFTWARE\{RUNTIME_CLIENT}", "/reg:32"),
                "user": (rf"HKCU\Software\{RUNTIME_CLIENT}", "/reg:64")}
# ERROR_INSTALL_FAILURE, what msiexec ends with when a launch condition refuses, as a Unix exit
# status keeps it under Wine: its low eight bits.
INSTALL_FAILURE = 1603 & 0xFF
RUNTIME_REFUSAL = ("Zelvarion benötigt die Microsoft Edge WebView2 Runtime, die auf diesem "
                   "Computer nicht installiert ist. Bitte installieren Sie zuerst die Microsoft "
                   "Edge WebView2 Runtime und starten Sie die Installation von Zelvarion danach "
                   "erneut.")


def reg(wine: Wine, *arguments: str) -> None:
    subprocess.run(["wine", "reg", *arguments], env=wine.environment, stdin=subprocess.DEVNULL,
                   check=True, capture_output=True, timeout=60)


@pytest.fixture
def runtime_registered(wine_prefix: Wine):
    """Records a WebView2 runtime as installed, per machine or per user and with the version
    given, for the time of the test: `runtime_registered("user", "131.0.2903.112")`."""
    made: list[tuple[str, str]] = []

    def register(scope: str, version: str) -> None:
        key, view = RUNTIME_KEYS[scope]
        reg(wine_prefix, "add", key, "/v", "pv", "/t", "REG_SZ", "/d", version, "/f", view)
        made.append((key, view))

    yield register
    for key, view in made:
        reg(wine_prefix, "delete", key, "/f", view)


@pytest.fixture
def runtime(runtime_registered):
    """A WebView2 runtime installed for the user, as the installer checks it (the program under
    Wine still finds none)."""
    runtime_registered("user", "131.0.2903.112")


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
                                                                  installs, runtime):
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
                                                                   tmp_path: Path, installs,
                                                                   runtime):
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


def test_the_installer_checks_for_the_runtime_as_microsoft_documents_it(msi: Path):
    searched = {row[0]: row[1:] for row in table(msi, "RegLocator")}
    # Root 2 is HKLM, 1 HKCU; type 2 a raw value, read in the 32-bit view (no 64-bit flag).
    assert sorted(searched.values()) == sorted([
        ["1", f"Software\\{RUNTIME_CLIENT}".replace("\\\\", "\\"), "pv", "2"],
        ["2", f"SOFTWARE\\{RUNTIME_CLIENT}".replace("\\\\", "\\"), "pv", "2"],
    ]), searched
    conditions = dict(table(msi, "LaunchCondition"))
    [condition] = [c for c, message in conditions.items() if message == RUNTIME_REFUSAL]
    assert condition.startswith("Installed OR "), condition


@pytest.mark.parametrize("version", [None, "0.0.0.0", ""])
def test_without_the_runtime_even_a_silent_install_is_refused_and_says_why(
        wine: Wine, msi: Path, tmp_path: Path, runtime_registered, installs, version):
    if version is not None:
        runtime_registered("machine", version)
        runtime_registered("user", version)
    log = tmp_path / "install.log"
    installs.append(msi)
    assert msiexec(wine, "/i", windows_path(msi), "/l*v", windows_path(log)) == INSTALL_FAILURE
    # The log says where it stopped: at the launch conditions, before anything was installed.
    # (Wine's installer logs no condition's message, which Windows Installer adds; the message
    # itself is the table's, read above.)
    actions = [line for line in log.read_text(errors="replace").splitlines()
               if line.startswith("Action ended ")]
    assert any(line.endswith("LaunchConditions. Return value 0.") for line in actions), actions
    assert not any("InstallFiles" in line for line in actions), actions
    assert installed_versions(wine) == []
    assert not install_folder(wine).exists()


@pytest.mark.parametrize("scope", ["machine", "user"])
def test_with_the_runtime_per_machine_or_per_user_it_installs(wine: Wine, msi: Path,
                                                              runtime_registered, installs,
                                                              windows_build: WindowsBuild,
                                                              scope: str):
    runtime_registered(scope, "131.0.2903.112")
    installs.append(msi)
    assert msiexec(wine, "/i", windows_path(msi)) == 0
    assert installed_versions(wine) == [project_version(windows_build)]
