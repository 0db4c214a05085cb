#include "shell/hooks.h"

#include <thread>

#include "console/close_question.h"
#include "shell/detached_thread.h"

namespace zelvarion::shell {

void startup_hook(webview::Shell& shell) {
    auto main_window = shell.find_window(config::MAIN_WINDOW_LABEL);
    if (!main_window) return;
    spawn_detached_thread([window = *main_window] { focus_worker(window); });
}

void focus_worker(webview::WindowHandle window) {
    std::this_thread::sleep_for(FOCUS_DELAY);
    (void)window.maximize();
    (void)window.set_focus();
}

void window_event_hook(const webview::WindowHandle& window, webview::WindowEvent& event) {
    if (event.kind != webview::WindowEventKind::CloseRequested || event.prevent_close == nullptr)
        return;
    *event.prevent_close = true;
    spawn_detached_thread([window] { close_confirmation_worker(window); });
}

void close_confirmation_worker(webview::WindowHandle window) {
    const auto answer = webview::ask_question(window.loop(), std::string(close_question::CAPTION),
                                              std::string(close_question::MESSAGE));
    if (answer == webview::QuestionAnswer::Yes) (void)window.close();
}

}  // namespace zelvarion::shell
