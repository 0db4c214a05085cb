// The console lines on Windows: UTF-8 bytes as they are to a file or a pipe, the same characters
// as UTF-16 to a console, which would show bytes in its own code page.
#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/os.h"
#include "platform/windows/wide_text.h"

namespace zelvarion::os {
namespace {

void write_bytes(HANDLE stream, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD written = 0;
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1U << 30));
        // Closed, broken pipe, full disk: the lines are informational.
        if (!::WriteFile(stream, bytes.data(), chunk, &written, nullptr) || written == 0) return;
        bytes.remove_prefix(written);
    }
}

void write_characters(HANDLE stream, std::string_view bytes) {
    const std::wstring text = win32::wide_of(bytes);
    std::wstring_view rest = text;
    // Older consoles take a few thousand characters at a time.
    constexpr std::size_t most = 8192;
    while (!rest.empty()) {
        std::size_t chunk = std::min(rest.size(), most);
        // A surrogate pair stays in one piece.
        if (chunk < rest.size() && IS_HIGH_SURROGATE(rest[chunk - 1])) --chunk;
        DWORD written = 0;
        if (!::WriteConsoleW(stream, rest.data(), static_cast<DWORD>(chunk), &written, nullptr) ||
            written == 0) {
            return;
        }
        rest.remove_prefix(written);
    }
}

void write_whole(DWORD which, std::string_view bytes) {
    // A program of the GUI subsystem has standard handles only where its starter gave them.
    const HANDLE stream = ::GetStdHandle(which);
    if (stream == nullptr || stream == INVALID_HANDLE_VALUE) return;
    DWORD mode = 0;
    if (::GetConsoleMode(stream, &mode)) {
        write_characters(stream, bytes);
    } else {
        write_bytes(stream, bytes);
    }
}

}  // namespace

void guard_standard_streams() {
    // Nothing to do: Windows has no broken-pipe signal, and a missing standard handle is never
    // given to a later socket or file.
}

void write_stdout(std::string_view bytes) {
    write_whole(STD_OUTPUT_HANDLE, bytes);
}
void write_stderr(std::string_view bytes) {
    write_whole(STD_ERROR_HANDLE, bytes);
}

}  // namespace zelvarion::os
