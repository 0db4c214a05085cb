// What the Windows shell offers without a window: the ownerless question box and the opening
// of links with the desktop's handler.
#include <windows.h>
#include <shellapi.h>

#include "platform/webview.h"
#include "platform/win32/wide_text.h"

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

std::expected<void, std::string> open_with_default_handler(const std::string& link) {
    const auto result = reinterpret_cast<INT_PTR>(::ShellExecuteW(
        nullptr, L"open", os::win32::wide_of(link).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // Values above 32 mean success; the others are old error codes of their own.
    if (result > 32) return {};
    return std::unexpected(std::string("the link cannot be opened (ShellExecuteW ") +
                           std::to_string(result) + ")");
}

}  // namespace zelvarion::webview
