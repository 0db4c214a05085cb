"""What Windows Installer makes of an installer's tables, read with msitools' msiinfo: the faults
its validation (the ICE rules of Microsoft's reference) finds among the rules this project's
installer could break, its conditional statements, and which installed versions its
FindRelatedProducts action finds. Run as `msi_rules.py INSTALLER.msi`: each fault on a line of
its own, and the exit status 1 when there is one."""

from __future__ import annotations

import re
import subprocess
import sys
import tempfile
from dataclasses import dataclass, field
from pathlib import Path

Row = dict[str, str]

# The system folders of the user's profile (the Property Reference's folder properties): what
# is made below one of them belongs to the user's profile.
PROFILE_FOLDERS = frozenset({
    "AdminToolsFolder", "AppDataFolder", "DesktopFolder", "FavoritesFolder", "FontsFolder",
    "LocalAppDataFolder", "MyPicturesFolder", "NetHoodFolder", "PersonalFolder",
    "PrintHoodFolder", "ProgramMenuFolder", "RecentFolder", "SendToFolder", "StartMenuFolder",
    "StartupFolder", "TemplateFolder",
})
# Registry.Root of HKEY_CURRENT_USER.
HKCU = "1"
# Component.Attributes: the KeyPath names a row of the Registry table.
REGISTRY_KEY_PATH = 0x4
# Upgrade.Attributes.
ONLY_DETECT = 0x2
MIN_INCLUSIVE = 0x100
MAX_INCLUSIVE = 0x200


@dataclass
class Database:
    tables: dict[str, list[Row]] = field(default_factory=dict)
    # The database's code page (_ForceCodepage): 0 is neutral, that is ASCII only.
    codepage: int = 0

    def rows(self, table: str) -> list[Row]:
        return self.tables.get(table, [])

    def properties(self) -> dict[str, str]:
        return {row["Property"]: row["Value"] for row in self.rows("Property")}


def read(msi: Path) -> Database:
    """Every table of the installer. msiinfo's export begins with the column names, their types
    and the table's keys; it writes a table's binary cells as files into its working folder,
    here a temporary one."""
    msi = msi.resolve()
    with tempfile.TemporaryDirectory() as scratch:
        def export(name: str) -> list[str]:
            return subprocess.run(["msiinfo", "export", str(msi), name], check=True,
                                  capture_output=True, encoding="utf-8",
                                  cwd=scratch).stdout.splitlines()

        database = Database()
        names = subprocess.run(["msiinfo", "tables", str(msi)], check=True, capture_output=True,
                               text=True).stdout.split()
        for name in names:
            if name == "_SummaryInformation":
                continue
            lines = export(name)
            if name == "_ForceCodepage":
                database.codepage = int(lines[2].split("\t")[0])
                continue
            columns = lines[0].split("\t")
            database.tables[name] = [dict(zip(columns, line.split("\t")))
                                     for line in lines[3:] if line]
    return database


# ---- versions ----

def version(text: str) -> tuple[int, ...] | None:
    """A product version as the ProductVersion property gives its form (major.minor.build, an
    optional fourth field; at most 255, 255 and 65535), or None. Windows Installer compares
    only the first three fields."""
    if not re.fullmatch(r"[0-9]+(\.[0-9]+){2,3}", text):
        return None
    fields = tuple(int(part) for part in text.split("."))
    if fields[0] > 255 or fields[1] > 255 or fields[2] > 65535:
        return None
    return fields[:3]


def found_by_row(row: Row, installed: str) -> bool:
    """Whether FindRelatedProducts puts an installed product of this version in the row's
    ActionProperty."""
    attributes = int(row["Attributes"] or 0)
    found = version(installed)
    assert found is not None, installed
    if row["VersionMin"]:
        low = version(row["VersionMin"])
        if found < low or (found == low and not attributes & MIN_INCLUSIVE):
            return False
    if row["VersionMax"]:
        high = version(row["VersionMax"])
        if found > high or (found == high and not attributes & MAX_INCLUSIVE):
            return False
    return True


def related(database: Database, installed: str) -> dict[str, bool]:
    """The properties FindRelatedProducts sets for one installed product of the same upgrade
    code, each with whether RemoveExistingProducts removes that product (no OnlyDetect)."""
    return {row["ActionProperty"]: not int(row["Attributes"] or 0) & ONLY_DETECT
            for row in database.rows("Upgrade") if found_by_row(row, installed)}


# ---- conditional statements ----

TOKEN = re.compile(r'\s*(?:(\()|(\))|("[^"]*")|(<>|>=|<=|=|<|>)'
                   r'|([A-Za-z_][A-Za-z0-9_.]*)|(-?[0-9]+))')


def condition_holds(condition: str, properties: dict[str, str]) -> bool:
    """The value of a conditional statement (Microsoft's "Conditional Statement Syntax") with
    the properties given, unset ones empty: NOT, AND, OR, parentheses, properties, strings,
    integers and comparisons, which is what the launch conditions here use."""
    tokens: list[tuple[str, str]] = []
    position = 0
    while position < len(condition.rstrip()):
        match = TOKEN.match(condition, position)
        if not match:
            raise ValueError(f"cannot read the condition at {condition[position:]!r}")
        kinds = ("open", "close", "string", "operator", "word", "integer")
        kind = next(kind for kind, text in zip(kinds, match.groups()) if text is not None)
        text = match.group(kinds.index(kind) + 1)
        if kind == "word" and text.upper() in ("NOT", "AND", "OR", "XOR", "EQV", "IMP"):
            kind = text.upper()
            if kind in ("XOR", "EQV", "IMP"):
                raise ValueError(f"{kind} is not read here")
        tokens.append((kind, text))
        position = match.end()
    tokens.append(("end", ""))
    at = 0

    def take(*kinds: str) -> str | None:
        nonlocal at
        if tokens[at][0] in kinds:
            at += 1
            return tokens[at - 1][1]
        return None

    def value() -> str | int:
        if (text := take("string")) is not None:
            return text[1:-1]
        if (text := take("integer")) is not None:
            return int(text)
        if (text := take("word")) is not None:
            found = properties.get(text, "")
            return int(found) if re.fullmatch(r"-?[0-9]+", found) else found
        raise ValueError(f"a value expected in {condition!r}")

    def factor() -> bool:
        if take("NOT"):
            return not factor()
        if take("open") is not None:
            held = disjunction()
            if take("close") is None:
                raise ValueError(f"a ')' expected in {condition!r}")
            return held
        left = value()
        operator = take("operator")
        if operator is None:
            return left not in ("", 0)
        right = value()
        if type(left) is not type(right):
            # A string and an integer compare as unequal.
            return operator == "<>"
        return {"=": left == right, "<>": left != right, "<": left < right,
                ">": left > right, "<=": left <= right, ">=": left >= right}[operator]

    def conjunction() -> bool:
        held = factor()
        while take("AND"):
            held = factor() and held
        return held

    def disjunction() -> bool:
        held = conjunction()
        while take("OR"):
            held = conjunction() or held
        return held

    held = disjunction()
    if tokens[at][0] != "end":
        raise ValueError(f"cannot read the condition past {tokens[at][1]!r}")
    return held


# ---- the ICE rules ----

def parents(database: Database) -> dict[str, str]:
    return {row["Directory"]: row["Directory_Parent"] for row in database.rows("Directory")}


def in_profile(directory: str, parent_of: dict[str, str]) -> bool:
    seen = set()
    while directory and directory not in seen:
        if directory in PROFILE_FOLDERS:
            return True
        seen.add(directory)
        directory = parent_of.get(directory, "")
    return False


def hkcu_key_path(database: Database, component: Row) -> bool:
    if not int(component["Attributes"] or 0) & REGISTRY_KEY_PATH:
        return False
    keys = {row["Registry"]: row for row in database.rows("Registry")}
    key = keys.get(component["KeyPath"])
    return key is not None and key["Root"] == HKCU


def ice38(database: Database) -> list[str]:
    """A component installed into the user's profile has a registry key under HKCU as its key
    path."""
    parent_of = parents(database)
    return [f"ICE38: Component {component['Component']} installs to user profile. It must use a "
            "registry key under HKCU as its KeyPath."
            for component in database.rows("Component")
            if in_profile(component["Directory_"], parent_of)
            and not hkcu_key_path(database, component)]


def ice43(database: Database) -> list[str]:
    """A component with a non-advertised shortcut (its target a formatted path, not a feature)
    has a registry key under HKCU as its key path."""
    components = {row["Component"]: row for row in database.rows("Component")}
    return [f"ICE43: Component {name} has non-advertised shortcuts. It should use a registry "
            "key under HKCU as its KeyPath."
            for name in sorted({row["Component_"] for row in database.rows("Shortcut")
                                if row["Target"].startswith("[")})
            if not hkcu_key_path(database, components[name])]


def ice61(database: Database) -> list[str]:
    """The Upgrade table: its properties public, secure, not authored and each in one row; its
    versions valid and in order; and no version removed that is not older than this one."""
    faults = []
    properties = database.properties()
    secure = set(properties.get("SecureCustomProperties", "").split(";"))
    current = version(properties.get("ProductVersion", ""))
    rows = database.rows("Upgrade")
    for row in rows:
        name = row["ActionProperty"]
        attributes = int(row["Attributes"] or 0)
        if name in properties:
            faults.append(f"ICE61: Upgrade.ActionProperty {name} cannot be authored in the "
                          "Property table.")
        if name != name.upper():
            faults.append(f"ICE61: Upgrade.ActionProperty {name} must not contain lowercase "
                          "letters.")
        if name not in secure:
            faults.append(f"ICE61: Upgrade.ActionProperty {name} must be added to the "
                          "SecureCustomProperties property.")
        if sum(other["ActionProperty"] == name for other in rows) > 1:
            faults.append(f"ICE61: Upgrade.ActionProperty {name} may be used in only one record "
                          "of the Upgrade table.")
        low, high = (version(row[column]) if row[column] else None
                     for column in ("VersionMin", "VersionMax"))
        for column, bound in (("VersionMin", low), ("VersionMax", high)):
            if row[column] and bound is None:
                faults.append(f"ICE61: Upgrade.{column} {row[column]} is not a valid version. "
                              f"({name})")
        if low and high and high < low:
            faults.append(f"ICE61: Upgrade.VersionMax cannot be less than Upgrade.VersionMin. "
                          f"({name})")
        if attributes & ONLY_DETECT or current is None:
            continue
        if not row["VersionMax"]:
            faults.append("ICE61: This product should remove only older versions of itself. "
                          f"No Maximum version was detected for the current product. ({name})")
        elif high and (high > current or (high == current and attributes & MAX_INCLUSIVE)):
            faults.append("ICE61: This product should remove only older versions of itself. "
                          "The Maximum version is not less than the current product. "
                          f"({row['VersionMax']} {properties['ProductVersion']})")
    return faults


def ice64(database: Database) -> list[str]:
    """Every folder the installer makes in the user's profile has a RemoveFile row that removes
    it (no file name), or a roaming profile keeps it after the uninstall."""
    parent_of = parents(database)
    removed = {row["DirProperty"] for row in database.rows("RemoveFile") if not row["FileName"]}
    return [f"ICE64: The directory {directory} is in the user profile but is not listed in the "
            "RemoveFile table."
            for directory in parent_of
            if directory not in PROFILE_FOLDERS and in_profile(directory, parent_of)
            and directory not in removed]


def codepage_faults(database: Database) -> list[str]:
    """Microsoft's "Code Page Handling": a neutral database (code page 0) holds ASCII only,
    which every ANSI code page reads alike; any other text is right only where the database
    declares the code page it is stored in."""
    encoding = f"cp{database.codepage}" if database.codepage else "ascii"
    faults = []
    for table, rows in database.tables.items():
        for row in rows:
            for column, text in row.items():
                try:
                    text.encode(encoding)
                except UnicodeEncodeError:
                    faults.append(f"Code page: {table}.{column} holds {text[:40]!r}..., which "
                                  f"the database's code page {database.codepage} cannot hold.")
    return faults


def faults(database: Database) -> list[str]:
    return (ice38(database) + ice43(database) + ice61(database) + ice64(database)
            + codepage_faults(database))


def main() -> int:
    if len(sys.argv) != 2:
        print("usage: msi_rules.py INSTALLER.msi", file=sys.stderr)
        return 2
    found = faults(read(Path(sys.argv[1])))
    for fault in found:
        print(f"{sys.argv[1]}: {fault}")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
