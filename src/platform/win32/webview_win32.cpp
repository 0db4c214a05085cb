// The window shell on Windows: WebView2 in a single-threaded COM apartment on the main thread.
// So far it finds the runtime through the loader beside the program and makes the environment;
// the window and its controller come next, and until they do, creating the shell fails with a
// description that says so and the program takes its fatal path. The question box and the
// opening of links need no web view and are complete.
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include "platform/webview.h"
#include "platform/win32/webview2_environment.h"
#include "platform/win32/wide_text.h"

namespace zelvarion::webview {

std::expected<std::unique_ptr<Shell>, std::string> Shell::create(ShellSettings settings) {
    const HRESULT apartment = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(apartment)) {
        return std::unexpected("the main thread cannot enter a COM apartment: " +
                               win32::hresult_text(apartment));
    }
    auto environment = win32::create_environment(settings.data_folder_name);
    if (!environment) return std::unexpected(environment.error());
    return std::unexpected(
        std::string("the WebView2 runtime was found, but this build has no window for it yet"));
}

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
