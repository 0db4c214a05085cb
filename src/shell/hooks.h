// The program's two hooks into the window shell: bring the main window to the front once the
// loop runs, and turn every close request into a question.
#pragma once

#include <chrono>

#include "config/app_config.h"
#include "platform/webview.h"

namespace zelvarion::shell {

inline constexpr std::chrono::milliseconds FOCUS_DELAY{100};

void startup_hook(webview::Shell& shell);
void focus_worker(webview::WindowHandle window);

void window_event_hook(const webview::WindowHandle& window, webview::WindowEvent& event);
void close_confirmation_worker(webview::WindowHandle window);

}  // namespace zelvarion::shell
