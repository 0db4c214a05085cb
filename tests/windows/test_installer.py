"""The Windows installer of `make windows-package`: its tables read with msitools' msiinfo, and
what they make Windows Installer do (its validation rules, its launch conditions, the versions it
replaces); and its life under Wine: a silent install, the installed program's start-up, the same
version again, a higher version and a lower one, and a silent uninstall."""

from __future__ import annotations

import copy
import re
import subprocess
import tempfile
from pathlib import Path

import pytest

import msi_rules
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
NEWER_REFUSAL = "Diese oder eine neuere Version von Zelvarion ist bereits installiert."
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
    for path in (msi, msi):
        assert msiexec(wine, "/i", windows_path(path)) == 0
        assert installed_versions(wine) == [version]
    # A package removes only older versions of itself: the same version from another build
    # refuses, and the one installed stays.
    assert msiexec(wine, "/i", windows_path(rebuilt)) == INSTALL_FAILURE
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


@pytest.fixture(scope="module")
def database(msi: Path) -> msi_rules.Database:
    return msi_rules.read(msi)


def test_windows_installer_validation_finds_no_fault(database: msi_rules.Database):
    assert msi_rules.faults(database) == []


def set_cells(table: str, key: str, value: str, **cells: str):
    """A change of the tables: the cells given, in the rows whose column `key` holds value."""
    def change(database: msi_rules.Database) -> None:
        for row in database.rows(table):
            if row[key] == value:
                row.update(cells)
    return change


def drop_rows(table: str, key: str, value: str):
    def change(database: msi_rules.Database) -> None:
        database.tables[table] = [row for row in database.rows(table) if row[key] != value]
    return change


def neutral(database: msi_rules.Database) -> None:
    database.codepage = 0


def upgrade_attributes(attributes: int):
    return set_cells("Upgrade", "ActionProperty", "INSTALLEDVERSIONFOUND",
                     Attributes=str(msi_rules.MIN_INCLUSIVE | attributes))


# Changes of the installer's tables that Windows Installer's validation finds, each with the
# beginnings of what it reports.
BROKEN = {
    "the user's programs folder left": (
        drop_rows("RemoveFile", "DirProperty", "UserProgramsFolder"),
        ["ICE64: The directory UserProgramsFolder is in the user profile"]),
    "older versions removed up to any": (
        set_cells("Upgrade", "ActionProperty", "INSTALLEDVERSIONFOUND", VersionMax=""),
        ["ICE61: This product should remove only older versions of itself. No Maximum"]),
    "this version removed too": (
        upgrade_attributes(msi_rules.MAX_INCLUSIVE),
        ["ICE61: This product should remove only older versions of itself. The Maximum"]),
    "newer versions removed, not detected": (
        set_cells("Upgrade", "ActionProperty", "SAMEORNEWERVERSIONFOUND", Attributes="256"),
        ["ICE61: This product should remove only older versions of itself. No Maximum"]),
    "a found version not passed on": (
        set_cells("Property", "Property", "SecureCustomProperties",
                  Value="SAMEORNEWERVERSIONFOUND"),
        ["ICE61: Upgrade.ActionProperty INSTALLEDVERSIONFOUND must be added to the Secure"]),
    "a range upside down": (
        set_cells("Upgrade", "ActionProperty", "INSTALLEDVERSIONFOUND", VersionMin="1.0.0",
                  VersionMax="0.9.0"),
        ["ICE61: Upgrade.VersionMax cannot be less than Upgrade.VersionMin."]),
    "German texts in a neutral database": (
        neutral, ["Code page: LaunchCondition.Description holds 'Zelvarion benötigt"]),
    "the program kept by a file": (
        set_cells("Component", "Component", "Program", Attributes="0", KeyPath="zelvarion.exe"),
        ["ICE38: Component Program installs to user profile."]),
    "the shortcut kept by a machine key": (
        set_cells("Registry", "Component_", "StartMenuShortcut", Root="2"),
        ["ICE38: Component StartMenuShortcut installs to user profile.",
         "ICE43: Component StartMenuShortcut has non-advertised shortcuts."]),
}


@pytest.mark.parametrize("broken", BROKEN)
def test_windows_installer_validation_finds_each_broken_rule(database: msi_rules.Database,
                                                             broken: str):
    change, expected = BROKEN[broken]
    changed = copy.deepcopy(database)
    change(changed)
    found = msi_rules.faults(changed)
    assert len(found) == len(expected) and all(
        fault.startswith(beginning) for fault, beginning in zip(found, expected)), found


def test_launch_conditions_decide_before_anything_changes(database: msi_rules.Database):
    # Windows Installer ends the installation at the first launch condition that is false,
    # with its message; the searches that set the properties come first, every change after.
    # (A silent install runs the execute sequence alone.)
    steps = {row["Action"]: int(row["Sequence"])
             for row in database.rows("InstallExecuteSequence")}
    checked = steps["LaunchConditions"]
    assert steps["AppSearch"] < checked and steps["FindRelatedProducts"] < checked, steps
    changes = ("RemoveExistingProducts", "InstallInitialize", "InstallFiles", "CreateShortcuts",
               "WriteRegistryValues", "RegisterProduct", "PublishProduct")
    assert all(checked < steps[action] for action in changes), steps


RUNTIME = "131.0.2903.112"


@pytest.mark.parametrize("properties, installs", [
    ({}, False),
    ({"WEBVIEW2_MACHINE_VERSION": "0.0.0.0", "WEBVIEW2_USER_VERSION": "0.0.0.0"}, False),
    ({"WEBVIEW2_USER_VERSION": "0.0.0.0"}, False),
    ({"WEBVIEW2_MACHINE_VERSION": RUNTIME}, True),
    ({"WEBVIEW2_USER_VERSION": RUNTIME}, True),
    ({"WEBVIEW2_MACHINE_VERSION": "0.0.0.0", "WEBVIEW2_USER_VERSION": RUNTIME}, True),
    # Removing an installed program is never refused.
    ({"Installed": "2025/01/01 10:00:00"}, True),
])
def test_the_runtime_condition_as_windows_installer_evaluates_it(
        database: msi_rules.Database, properties: dict, installs: bool):
    conditions = {row["Description"]: row["Condition"] for row in database.rows("LaunchCondition")}
    assert msi_rules.condition_holds(conditions[RUNTIME_REFUSAL], properties) is installs


@pytest.mark.parametrize("installed, replaced", [
    ("0.0.0", True), ("{major_less}.{minor}.{patch}", True),
    ("{major}.{minor}.{patch}", False), ("{major}.{minor}.{patch}.9", False),
    ("{major}.{minor}.{patch_more}", False), ("{major_more}.0.0", False),
])
def test_older_versions_are_replaced_and_the_same_or_a_newer_one_refuses(
        database: msi_rules.Database, windows_build: WindowsBuild, installed: str,
        replaced: bool):
    major, minor, patch = (int(part) for part in project_version(windows_build).split("."))
    installed = installed.format(major=major, minor=minor, patch=patch, major_less=major - 1,
                                 major_more=major + 1, patch_more=patch + 1)
    # What FindRelatedProducts finds of the installed product, then the launch conditions
    # with a runtime present.
    found = msi_rules.related(database, installed)
    properties = {name: "{00000000-0000-0000-0000-000000000001}" for name in found}
    properties["WEBVIEW2_USER_VERSION"] = RUNTIME
    refusals = [row["Description"] for row in database.rows("LaunchCondition")
                if not msi_rules.condition_holds(row["Condition"], properties)]
    if replaced:
        assert refusals == [] and any(found.values()), (found, refusals)
    else:
        assert refusals == [NEWER_REFUSAL] and not any(found.values()), (found, refusals)


@pytest.mark.parametrize("version", [None, "0.0.0.0", ""])
def test_without_the_runtime_even_a_silent_install_is_refused_and_says_why(
        wine: Wine, msi: Path, tmp_path: Path, runtime_registered, installs, version):
    if version is not None:
        runtime_registered("machine", version)
        runtime_registered("user", version)
    log = tmp_path / "install.log"
    installs.append(msi)
    assert msiexec(wine, "/i", windows_path(msi), "/l*v", windows_path(log)) == INSTALL_FAILURE
    # The log says where it stopped: at the launch conditions, the last action that ran within
    # the installation (INSTALL), before anything was installed. What Windows Installer logs
    # there besides, the action's failure and the condition's message, follows from the
    # tables (the tests above); Wine's installer logs neither.
    actions = [line for line in log.read_text(errors="replace").splitlines()
               if line.startswith("Action ended ") and ": INSTALL. " not in line]
    assert actions and ": LaunchConditions. Return value " in actions[-1], actions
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
