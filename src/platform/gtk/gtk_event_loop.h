// The event loop's cross-thread queue on top of the GLib main context of the main thread.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>

#include "platform/webview.h"

namespace zelvarion::webview::gtk {

class GtkEventLoop final : public EventLoop {
  public:
    using RequestHandler = std::function<void(WindowId, WindowRequest)>;
    using ScriptJoiner = std::function<std::string(std::span<const std::string>)>;
    // join, when set, makes one evaluation of scripts queued one after another for a window.
    explicit GtkEventLoop(RequestHandler handler, ScriptJoiner join = {});

    bool post(std::function<void()> work) override;
    bool request(WindowId id, WindowRequest request) override;

    // After this, posts are refused: the loop will not run them any more.
    void stop_accepting();

    struct Queue;

  private:
    std::shared_ptr<Queue> queue_;
};

}  // namespace zelvarion::webview::gtk
