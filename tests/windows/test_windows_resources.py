"""What the Windows program carries: its subsystem, the libraries it loads, the version record,
the icon group and the manifest."""

from __future__ import annotations

from pathlib import Path

import pefile
import pytest

from conftest import WindowsBuild

ICON = Path(__file__).resolve().parents[2] / "resources" / "icon-256.png"
RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24


@pytest.fixture(scope="module")
def image(windows_build: WindowsBuild) -> pefile.PE:
    return pefile.PE(str(windows_build.program))


def resource(image: pefile.PE, kind: int, name: int) -> bytes:
    for entry in image.DIRECTORY_ENTRY_RESOURCE.entries:
        if entry.id != kind:
            continue
        for named in entry.directory.entries:
            if named.id == name:
                data = named.directory.entries[0].data.struct
                return image.get_data(data.OffsetToData, data.Size)
    raise AssertionError(f"no resource {name} of type {kind}")


def test_a_gui_program_that_needs_only_system_libraries(image: pefile.PE):
    assert image.OPTIONAL_HEADER.Subsystem == pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"]
    loaded = {entry.dll.decode().lower() for entry in image.DIRECTORY_ENTRY_IMPORT}
    assert loaded <= {"kernel32.dll", "user32.dll", "shell32.dll", "ole32.dll", "ws2_32.dll",
                      "bcrypt.dll", "msvcrt.dll", "advapi32.dll", "comctl32.dll", "dwmapi.dll",
                      "shlwapi.dll", "gdi32.dll", "shcore.dll"}
    # The WebView2 loader is loaded from the program's folder at run time, so that a missing
    # one reaches the fatal report instead of stopping the system's loader.
    assert "webview2loader.dll" not in loaded
    # ICU is the system's own and loaded when first needed. GNU ld leaves the delay-import
    # directory empty, so only the library's name shows it in the image.
    assert image.__data__.find(b"icu.dll\x00") >= 0


def test_version_record(image: pefile.PE):
    fixed = image.VS_FIXEDFILEINFO[0]
    assert (fixed.FileVersionMS, fixed.FileVersionLS) == (2 << 16 | 2, 0 << 16 | 0)
    assert (fixed.ProductVersionMS, fixed.ProductVersionLS) == (2 << 16 | 2, 0)
    tables = [table for info in image.FileInfo[0] if info.Key == b"StringFileInfo"
              for table in info.StringTable]
    assert [table.LangID for table in tables] == [b"000004b0"]
    assert tables[0].entries == {
        b"FileDescription": b"Zelvarion",
        b"FileVersion": b"2.2.0",
        b"ProductVersion": b"2.2.0",
        b"ProductName": b"Zelvarion",
        b"LegalCopyright": b"Zelvarion",
    }
    translations = [var.entry for info in image.FileInfo[0] if info.Key == b"VarFileInfo"
                    for var in info.Var]
    assert translations == [{b"Translation": "0x0000 0x04b0"}]


def test_icon_group_holds_the_png_as_it_is(image: pefile.PE):
    png = ICON.read_bytes()
    group = resource(image, RT_GROUP_ICON, 32512)
    # Reserved 0, type 1 (icon), one image; then its entry: 256 by 256 (stored as 0), no
    # palette, one plane, 32 bits, the image's size and its identifier.
    assert group == (b"\x00\x00\x01\x00\x01\x00" + b"\x00\x00\x00\x00\x01\x00\x20\x00"
                     + len(png).to_bytes(4, "little") + b"\x01\x00")
    assert resource(image, RT_ICON, 1) == png


def test_manifest_names_common_controls_and_nothing_else(image: pefile.PE):
    manifest = resource(image, RT_MANIFEST, 1).decode()
    assert 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' in manifest
    assert 'processorArchitecture="*"' in manifest and 'language="*"' in manifest
    for absent in ("requestedExecutionLevel", "dpiAware", "dpiAwareness", "activeCodePage",
                   "compatibility"):
        assert absent not in manifest
