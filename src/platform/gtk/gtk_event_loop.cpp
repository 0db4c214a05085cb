#include "platform/gtk/gtk_event_loop.h"

#include <glib.h>

namespace zelvarion::webview::gtk {
namespace {

// One source for the loop's whole life, made ready when work waits: a wake-up then costs no
// source made, attached and freed, and a burst of posts still costs one wake-up of the main
// loop.
struct WakeSource {
    GSource source;
    std::shared_ptr<LoopQueue>* queue;
};

gboolean drain(GSource* source, GSourceFunc, gpointer) {
    auto* wake = reinterpret_cast<WakeSource*>(source);
    LoopQueue& queue = **wake->queue;
    if (queue.drain_turn()) return G_SOURCE_CONTINUE;
    // Unready until the next push plans a turn; a push that planned one meanwhile made it
    // ready before this, so it is made ready again.
    g_source_set_ready_time(source, -1);
    if (queue.turn_planned()) g_source_set_ready_time(source, 0);
    return G_SOURCE_CONTINUE;
}

void forget_queue(GSource* source) {
    delete reinterpret_cast<WakeSource*>(source)->queue;
}

GSourceFuncs WAKE_FUNCTIONS = {
    .prepare = nullptr,
    .check = nullptr,
    .dispatch = drain,
    .finalize = forget_queue,
    .closure_callback = nullptr,
    .closure_marshal = nullptr,
};

}  // namespace

GtkEventLoop::GtkEventLoop(LoopQueue::RequestHandler handler, LoopQueue::ScriptJoiner join)
    : QueuedEventLoop(std::make_shared<LoopQueue>(std::move(handler), std::move(join))) {
    source_ = g_source_new(&WAKE_FUNCTIONS, sizeof(WakeSource));
    reinterpret_cast<WakeSource*>(source_)->queue = new std::shared_ptr<LoopQueue>(queue());
    g_source_set_priority(source_, G_PRIORITY_DEFAULT);
    // Work that runs a loop of its own (a dialog) must not stop the queue behind it.
    g_source_set_can_recurse(source_, TRUE);
    g_source_set_ready_time(source_, -1);
    g_source_attach(source_, nullptr);
}

GtkEventLoop::~GtkEventLoop() {
    g_source_destroy(source_);
    g_source_unref(source_);
}

void GtkEventLoop::wake() {
    // Any thread: GLib wakes the main loop when a source's ready time changes.
    g_source_set_ready_time(source_, 0);
}

}  // namespace zelvarion::webview::gtk
