#include "platform/gtk/gtk_event_loop.h"

#include <glib.h>

#include "platform/gtk/gobject_ptr.h"

namespace zelvarion::webview::gtk {
namespace {

// One idle source that exists only while work waits: a burst of posts costs one wake-up of
// the main loop instead of a source per post.
gboolean drain(gpointer data) {
    auto& queue = **static_cast<std::shared_ptr<LoopQueue>*>(data);
    return queue.drain_turn() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void forget_queue(gpointer data) {
    delete static_cast<std::shared_ptr<LoopQueue>*>(data);
}

}  // namespace

GtkEventLoop::GtkEventLoop(LoopQueue::RequestHandler handler, LoopQueue::ScriptJoiner join)
    : QueuedEventLoop(std::make_shared<LoopQueue>(std::move(handler), std::move(join))) {}

void GtkEventLoop::wake() {
    // The main context holds the source once attached, until drain removes it.
    const GSourcePtr source(g_idle_source_new());
    g_source_set_priority(source.get(), G_PRIORITY_DEFAULT);
    g_source_set_callback(source.get(), drain, new std::shared_ptr<LoopQueue>(queue()),
                          forget_queue);
    // Work that runs a loop of its own (a dialog) must not stop the queue behind it.
    g_source_set_can_recurse(source.get(), TRUE);
    g_source_attach(source.get(), nullptr);
}

}  // namespace zelvarion::webview::gtk
