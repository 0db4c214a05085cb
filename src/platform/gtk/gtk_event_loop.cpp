#include "platform/gtk/gtk_event_loop.h"

#include <glib.h>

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
    : queue_(std::make_shared<LoopQueue>(std::move(handler), std::move(join))) {}

bool GtkEventLoop::woken(LoopQueue::Pushed pushed) {
    if (pushed == LoopQueue::Pushed::Refused) return false;
    if (pushed == LoopQueue::Pushed::WakeTheLoop) {
        GSource* source = g_idle_source_new();
        g_source_set_priority(source, G_PRIORITY_DEFAULT);
        g_source_set_callback(source, drain, new std::shared_ptr<LoopQueue>(queue_), forget_queue);
        // Work that runs a loop of its own (a dialog) must not stop the queue behind it.
        g_source_set_can_recurse(source, TRUE);
        g_source_attach(source, nullptr);
        g_source_unref(source);
    }
    return true;
}

bool GtkEventLoop::post(std::function<void()> work) {
    return woken(queue_->post(std::move(work)));
}

bool GtkEventLoop::request(WindowId id, WindowRequest request) {
    return woken(queue_->request(id, std::move(request)));
}

void GtkEventLoop::stop_accepting() {
    queue_->stop_accepting();
}

}  // namespace zelvarion::webview::gtk
