// Processes that outlive the shell: the detached timing server (and what a page opens), and a
// new instance of the program.
#include <windows.h>

#include "platform/os.h"
#include "platform/windows/process_start.h"

namespace zelvarion::os {
namespace {

std::expected<long, std::string> started_id(std::expected<PROCESS_INFORMATION, DWORD> started) {
    if (!started) return std::unexpected(os_error_text(static_cast<int>(started.error())));
    const DWORD id = ::GetProcessId(started->hProcess);
    // Nothing more is wanted of the process: no wait, no state, no end.
    ::CloseHandle(started->hThread);
    ::CloseHandle(started->hProcess);
    return static_cast<long>(id);
}

// An inheritable copy of one of the shell's standard handles; none when it has none.
OwnedHandle inheritable_copy(DWORD which) {
    const HANDLE stream = ::GetStdHandle(which);
    if (stream == nullptr || stream == INVALID_HANDLE_VALUE) return {};
    HANDLE copy = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), stream, ::GetCurrentProcess(), &copy, 0, TRUE,
                           DUPLICATE_SAME_ACCESS)) {
        return {};
    }
    return OwnedHandle(reinterpret_cast<std::intptr_t>(copy));
}

}  // namespace

std::expected<long, std::string> spawn_detached(const DetachedLaunch& launch) {
    const OwnedHandle null_device = win32::open_null_device();
    if (!null_device.valid())
        return std::unexpected(os_error_text(static_cast<int>(::GetLastError())));
    win32::ProcessStart start{
        .program = launch.program,
        .arguments = launch.arguments,
        .working_folder = launch.working_folder.empty()
                              ? std::nullopt
                              : std::optional<std::string>(launch.working_folder),
        .environment = std::nullopt,
        // No window, no console, nothing of the shell's.
        .flags = CREATE_NO_WINDOW | DETACHED_PROCESS,
        .input = win32::handle_of(null_device),
        .output = win32::handle_of(null_device),
        .errors = win32::handle_of(null_device),
    };
    return started_id(win32::start_process(start));
}

std::expected<long, std::string> spawn_successor(const std::string& program,
                                                 const std::vector<std::string>& arguments) {
    const OwnedHandle input = inheritable_copy(STD_INPUT_HANDLE);
    const OwnedHandle output = inheritable_copy(STD_OUTPUT_HANDLE);
    const OwnedHandle errors = inheritable_copy(STD_ERROR_HANDLE);
    win32::ProcessStart start{
        .program = program,
        .arguments = arguments,
        .working_folder = std::nullopt,
        .environment = std::nullopt,
        .flags = 0,
        .input = win32::handle_of(input),
        .output = win32::handle_of(output),
        .errors = win32::handle_of(errors),
    };
    return started_id(win32::start_process(start));
}

void exit_now(int code) {
    ::ExitProcess(static_cast<UINT>(code));
}

}  // namespace zelvarion::os
