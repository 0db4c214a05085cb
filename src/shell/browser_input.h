// What the window does with the keys and wheel turns its page left alone: zoom in steps, reload,
// print. The zoom is the window's own and stays through reloads and navigations while the
// window lives.
#pragma once

#include <map>
#include <mutex>
#include <optional>

#include "platform/webview.h"

namespace zelvarion::shell {

class BrowserInputs {
  public:
    // Event-loop thread: the action for the window's input, or nullopt to pass it on.
    std::optional<webview::BrowserAction> take(webview::WindowId window,
                                               const webview::BrowserInput& input);
    void window_destroyed(webview::WindowId window);

  private:
    struct WindowState {
        double zoom = 1.0;
        double wheel = 0;  // notches turned that have not made a step yet
    };

    std::mutex mutex_;
    std::map<webview::WindowId, WindowState> windows_;
};

}  // namespace zelvarion::shell
