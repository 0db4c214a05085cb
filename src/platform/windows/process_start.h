// The one way the Windows layer creates a process: CreateProcessW with the program's path, the
// command line the core's rule quotes, and the three standard handles as the only handles the
// new process inherits.
#pragma once

#include <windows.h>

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "platform/os.h"

namespace zelvarion::os::win32 {

// The handle an owner holds; null when it holds none.
inline HANDLE handle_of(const OwnedHandle& owned) {
    return owned.valid() ? reinterpret_cast<HANDLE>(owned.get()) : nullptr;
}

struct ProcessStart {
    std::string program;  // a path, used as it is
    std::vector<std::string> arguments;
    std::optional<std::string> working_folder;            // nullopt: the current folder
    std::optional<std::vector<std::string>> environment;  // nullopt: the caller's
    DWORD flags = 0;  // CREATE_UNICODE_ENVIRONMENT is always added
    // Inheritable handles; null ones leave that stream unset.
    HANDLE input = nullptr;
    HANDLE output = nullptr;
    HANDLE errors = nullptr;
};

// The new process and its first thread, or the system's error code.
std::expected<PROCESS_INFORMATION, DWORD> start_process(const ProcessStart& start);

// An inheritable handle on the null device, for reading and writing; none when it cannot be had.
OwnedHandle open_null_device();

}  // namespace zelvarion::os::win32
