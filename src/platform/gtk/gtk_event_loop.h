// The event loop's cross-thread queue on top of the GLib main context of the main thread.
#pragma once

#include "platform/loop_queue.h"

namespace zelvarion::webview::gtk {

class GtkEventLoop final : public QueuedEventLoop {
  public:
    // join, when set, makes one evaluation of scripts queued one after another for a window.
    explicit GtkEventLoop(LoopQueue::RequestHandler handler, LoopQueue::ScriptJoiner join = {});

  private:
    void wake() override;
};

}  // namespace zelvarion::webview::gtk
