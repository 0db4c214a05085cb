// Makes a web view for a window of its own and destroys the window while the runtime has not
// answered yet, as a window closed during its web view's creation is: prints what the view's
// creation came to, and writes "DestroyWindow returned" to the runtime's record beside the
// program once the destruction is over, so that the record shows when the runtime answered.
#include <windows.h>
#include <ole2.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "config/window_record.h"
#include "platform/os.h"
#include "platform/webview2/webview2_environment.h"
#include "platform/webview2/webview2_view.h"
#include "platform/windows/wide_text.h"

namespace {

HWND parent = nullptr;

void CALLBACK destroy_parent(HWND, UINT, UINT_PTR timer, DWORD) {
    ::KillTimer(nullptr, timer);
    ::DestroyWindow(parent);
    const auto folder =
        std::filesystem::path(zelvarion::os::win32::wide_of(*zelvarion::os::executable_path()))
            .parent_path();
    std::ofstream(folder / "webview2-calls.txt", std::ios::app) << "DestroyWindow returned\n";
}

}  // namespace

int main() {
    using namespace zelvarion::webview::win32;
    if (FAILED(::OleInitialize(nullptr))) return 2;
    auto environment = create_environment("zelvarion.app", std::nullopt);
    if (!environment) {
        std::printf("no environment: %s\n", environment.error().description.c_str());
        return 2;
    }
    parent = ::CreateWindowExW(0, L"STATIC", L"Abgebrochen", WS_OVERLAPPEDWINDOW, 0, 0, 320, 200,
                               nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    // Runs in the creation's wait for the runtime's answer.
    ::SetTimer(nullptr, 0, USER_TIMER_MINIMUM, destroy_parent);
    zelvarion::config::WindowRecord record;
    record.label = "abgebrochen";
    ViewSetup setup;
    setup.record = &record;
    auto view = WebView2View::create(*environment, parent, std::move(setup));
    std::printf("%s\n", view ? "made" : view.error().description.c_str());
    return 0;
}
