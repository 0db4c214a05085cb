// The event loop's cross-thread queue on top of the GLib main context of the main thread.
#pragma once

#include <memory>

#include "platform/loop_queue.h"
#include "platform/webview.h"

namespace zelvarion::webview::gtk {

class GtkEventLoop final : public EventLoop {
  public:
    // join, when set, makes one evaluation of scripts queued one after another for a window.
    explicit GtkEventLoop(LoopQueue::RequestHandler handler, LoopQueue::ScriptJoiner join = {});

    bool post(std::function<void()> work) override;
    bool request(WindowId id, WindowRequest request) override;

    // After this, posts are refused: the loop will not run them any more.
    void stop_accepting();

  private:
    bool woken(LoopQueue::Pushed pushed);
    std::shared_ptr<LoopQueue> queue_;
};

}  // namespace zelvarion::webview::gtk
