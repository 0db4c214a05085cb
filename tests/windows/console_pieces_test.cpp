// The console lines on Windows as a console is handed them: every character, in order, and no
// piece ending between the two halves of a surrogate pair. A console's cells read back the same
// whether a pair came in one piece or two, so the test points this program's own imports of the
// console calls at a recording console and looks at the pieces themselves.
#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/os.h"

namespace zelvarion::os {
namespace {

// The slot of this program's import table that holds the named function, or nullptr.
void** import_slot(const char* function) {
    auto* const base = reinterpret_cast<BYTE*>(::GetModuleHandleW(nullptr));
    const auto* const dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* const headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports =
        headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* library =
             reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         library->Name != 0; ++library) {
        if (library->OriginalFirstThunk == 0) continue;  // no names kept to find it by
        auto* name = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + library->OriginalFirstThunk);
        auto* slot = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->FirstThunk);
        for (; name->u1.AddressOfData != 0; ++name, ++slot) {
            if (IMAGE_SNAP_BY_ORDINAL(name->u1.Ordinal)) continue;
            const auto* by_name =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + name->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(by_name->Name), function) == 0) {
                return reinterpret_cast<void**>(&slot->u1.Function);
            }
        }
    }
    return nullptr;
}

// Points one import of this program at a replacement for as long as it lives.
class ReplacedImport {
  public:
    template <typename Function>
    ReplacedImport(const char* name, Function* original, Function* replacement)
        : slot_(import_slot(name)) {
        static_assert(std::is_function_v<Function>);
        (void)original;  // names the signature the replacement must have
        if (slot_ != nullptr) kept_ = exchange(reinterpret_cast<void*>(replacement));
    }
    ~ReplacedImport() {
        if (slot_ != nullptr) exchange(kept_);
    }
    ReplacedImport(const ReplacedImport&) = delete;
    ReplacedImport& operator=(const ReplacedImport&) = delete;

    bool replaced() const { return slot_ != nullptr; }

  private:
    void* exchange(void* value) {
        DWORD protection = 0;
        ::VirtualProtect(slot_, sizeof(void*), PAGE_READWRITE, &protection);
        void* const before = *slot_;
        *slot_ = value;
        ::VirtualProtect(slot_, sizeof(void*), protection, &protection);
        return before;
    }

    void** slot_;
    void* kept_ = nullptr;
};

// A console that takes every piece whole and keeps it.
std::vector<std::wstring> pieces;

BOOL WINAPI recording_console_mode(HANDLE, LPDWORD mode) {
    *mode = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
    return TRUE;
}

BOOL WINAPI recording_write_console(HANDLE, const VOID* units, DWORD count, LPDWORD written,
                                    LPVOID) {
    pieces.emplace_back(static_cast<const wchar_t*>(units), count);
    *written = count;
    return TRUE;
}

template <typename Text>
Text repeated(const Text& text, int times) {
    Text all;
    for (int at = 0; at < times; ++at) all += text;
    return all;
}

TEST(ConsolePieces, EveryCharacterArrivesAndNoPieceEndsInsideAPair) {
    const ReplacedImport mode("GetConsoleMode", &::GetConsoleMode, &recording_console_mode);
    const ReplacedImport write("WriteConsoleW", &::WriteConsoleW, &recording_write_console);
    ASSERT_TRUE(mode.replaced() && write.replaced()) << "the program imports no console calls";
    struct Case {
        const char* name;
        std::string line;
        std::wstring units;
    };
    // Pairs from the first unit, and from the second: whatever a piece's length, some edge of
    // one of these lines falls inside a pair.
    const std::string flags = repeated<std::string>("\U0001F3C1", 20000);
    const std::wstring flag_units = repeated<std::wstring>(L"\xD83C\xDFC1", 20000);
    const Case cases[] = {
        {"pairs only", flags, flag_units},
        {"a unit, then pairs", "x" + flags, L"x" + flag_units},
        {"a line with an umlaut", "J\u00fcrgen " + flags + "\n",
         L"J\u00fcrgen " + flag_units + L"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pieces.clear();
        write_stdout(c.line);
        ASSERT_GT(pieces.size(), 1U) << "the line went in one piece: too short to show the edge";
        std::wstring joined;
        for (const std::wstring& piece : pieces) {
            ASSERT_FALSE(piece.empty());
            joined += piece;
        }
        const auto split = std::ranges::find_if(
            pieces, [](const std::wstring& piece) { return IS_HIGH_SURROGATE(piece.back()); });
        EXPECT_TRUE(split == pieces.end())
            << "piece " << split - pieces.begin() << " of " << pieces.size() << " ("
            << split->size() << " units) ends on a pair's first half";
        EXPECT_TRUE(joined == c.units) << joined.size() << " units of " << c.units.size();
    }
}

}  // namespace
}  // namespace zelvarion::os
