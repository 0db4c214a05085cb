#include "platform/webview2/win32_event_loop.h"

#include "platform/os.h"

namespace zelvarion::webview::win32 {
namespace {

constexpr UINT DRAIN = WM_APP + 1;
constexpr UINT_PTR NEXT_TURN = 1;
constexpr const wchar_t* CLASS_NAME = L"ZelvarionEventLoop";

// The rest of a long queue waits for a timer: input and painting come first.
void drain(HWND window, LoopQueue& queue) {
    if (queue.drain_turn()) ::SetTimer(window, NEXT_TURN, USER_TIMER_MINIMUM, nullptr);
}

}  // namespace

LRESULT CALLBACK Win32EventLoop::window_procedure(HWND window, UINT message, WPARAM wide,
                                                  LPARAM parameter) {
    auto* queue = reinterpret_cast<LoopQueue*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (queue != nullptr && message == DRAIN) {
        drain(window, *queue);
        return 0;
    }
    if (queue != nullptr && message == WM_TIMER && wide == NEXT_TURN) {
        ::KillTimer(window, NEXT_TURN);
        drain(window, *queue);
        return 0;
    }
    return ::DefWindowProcW(window, message, wide, parameter);
}

std::expected<std::shared_ptr<Win32EventLoop>, std::string> Win32EventLoop::create(
    LoopQueue::RequestHandler handler, LoopQueue::ScriptJoiner join) {
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = instance;
    window_class.lpszClassName = CLASS_NAME;
    // A class registered by an earlier loop of this process is as good.
    if (::RegisterClassExW(&window_class) == 0 && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        return std::unexpected("the event loop's window class cannot be registered: " +
                               os::os_error_text(static_cast<int>(::GetLastError())));
    }
    std::shared_ptr<Win32EventLoop> loop(
        new Win32EventLoop(std::make_shared<LoopQueue>(std::move(handler), std::move(join))));
    loop->wake_window_ = ::CreateWindowExW(0, CLASS_NAME, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                           instance, nullptr);
    if (loop->wake_window_ == nullptr) {
        return std::unexpected("the event loop's window cannot be made: " +
                               os::os_error_text(static_cast<int>(::GetLastError())));
    }
    ::SetWindowLongPtrW(loop->wake_window_, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(loop->queue().get()));
    return loop;
}

Win32EventLoop::~Win32EventLoop() {
    stop_accepting();
    if (wake_window_ != nullptr) ::DestroyWindow(wake_window_);
}

void Win32EventLoop::wake() {
    ::PostMessageW(wake_window_, DRAIN, 0, 0);
}

void Win32EventLoop::run() {
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

void Win32EventLoop::quit() {
    ::PostQuitMessage(0);
}

}  // namespace zelvarion::webview::win32
