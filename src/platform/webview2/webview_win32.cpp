// What the Windows shell offers without a window: the ownerless question box and the opening
// of links with the desktop's handler.
#include <windows.h>
#include <shellapi.h>

#include "platform/os.h"
#include "platform/webview.h"
#include "platform/webview2/shell_apartment.h"
#include "platform/windows/wide_text.h"
#include "programs/windows_command_line.h"

namespace zelvarion::webview {

QuestionAnswer ask_question(const std::shared_ptr<EventLoop>&, const std::string& caption,
                            const std::string& message) {
    // Ownerless and on the asking thread: the windows stay usable while the box is open.
    const int answer = ::MessageBoxW(nullptr, os::win32::wide_of(message).c_str(),
                                     os::win32::wide_of(caption).c_str(),
                                     MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
    if (answer == IDYES) return QuestionAnswer::Yes;
    if (answer == IDNO) return QuestionAnswer::No;
    return QuestionAnswer::NotShown;
}

namespace {

std::expected<void, std::string> shell_open(const std::wstring& file, const wchar_t* parameters) {
    // The opening runs on a thread of the task pool, which has no apartment of its own.
    const win32::ShellApartment apartment;
    ::SetLastError(ERROR_SUCCESS);
    const auto result = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(nullptr, L"open", file.c_str(), parameters, nullptr, SW_SHOW));
    // Values above 32 mean success.
    if (result > 32) return {};
    DWORD error = ::GetLastError();
    // The old codes it answers name the same failures as the system's errors of equal value.
    if (error == ERROR_SUCCESS) error = static_cast<DWORD>(result);
    return std::unexpected(os::os_error_text(static_cast<int>(error)));
}

}  // namespace

std::expected<void, std::string> open_with_default_handler(const std::string& link) {
    return shell_open(os::win32::wide_of(link), nullptr);
}

std::expected<void, std::string> open_folder(const std::string& folder) {
    return shell_open(os::win32::wide_of(folder), nullptr);
}

std::optional<std::expected<void, std::string>> open_with_named_program(std::string_view program,
                                                                        const std::string& link) {
    // Quoted as one argument: a link with spaces or quotation marks must not become options
    // of the program.
    std::string parameters;
    append_windows_argument(parameters, link);
    return shell_open(os::win32::wide_of(program), os::win32::wide_of(parameters).c_str());
}

}  // namespace zelvarion::webview
