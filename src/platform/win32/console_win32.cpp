#include <windows.h>

#include <algorithm>

#include "platform/os.h"

namespace zelvarion::os {
namespace {

void write_whole(DWORD which, std::string_view bytes) {
    // A program of the GUI subsystem has standard handles only where its starter gave them.
    const HANDLE stream = ::GetStdHandle(which);
    if (stream == nullptr || stream == INVALID_HANDLE_VALUE) return;
    while (!bytes.empty()) {
        DWORD written = 0;
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1U << 30));
        // Closed, broken pipe, full disk: the lines are informational.
        if (!::WriteFile(stream, bytes.data(), chunk, &written, nullptr) || written == 0) return;
        bytes.remove_prefix(written);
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
