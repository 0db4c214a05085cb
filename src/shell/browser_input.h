// What a window does with the keys and wheel turns its page left alone: zoom in steps, reload,
// print. The zoom is the window's own and stays through reloads and navigations while the
// window lives.
#pragma once

#include <optional>

#include "platform/webview.h"

namespace zelvarion::shell {

class BrowserInputs {
  public:
    // Event-loop thread: the action for the window's input, or nullopt to pass it on.
    std::optional<webview::BrowserAction> take(const webview::BrowserInput& input);

  private:
    double zoom_ = 1.0;
    double wheel_ = 0;  // notches turned that have not made a step yet
};

}  // namespace zelvarion::shell
