#include "platform/gtk/gtk_event_loop.h"

#include <glib.h>

#include <deque>
#include <mutex>

namespace zelvarion::webview::gtk {

// One queue drained by one idle source that exists only while work waits: a burst of posts
// costs one wake-up of the main loop instead of a source per post.
struct GtkEventLoop::Queue {
    std::mutex mutex;
    std::deque<std::function<void()>> work;
    bool scheduled = false;
    bool accepting = true;
};

namespace {

// The main loop's turn for queued work; the rest waits for the next turn, so input and
// drawing are not held back by a long queue.
constexpr gint64 TURN_MICROSECONDS = 8000;

gboolean drain(gpointer data) {
    auto& queue = **static_cast<std::shared_ptr<GtkEventLoop::Queue>*>(data);
    const gint64 turn_ends = g_get_monotonic_time() + TURN_MICROSECONDS;
    do {
        std::function<void()> next;
        {
            const std::lock_guard lock(queue.mutex);
            if (queue.work.empty()) {
                queue.scheduled = false;
                return G_SOURCE_REMOVE;
            }
            next = std::move(queue.work.front());
            queue.work.pop_front();
        }
        next();
    } while (g_get_monotonic_time() < turn_ends);
    return G_SOURCE_CONTINUE;
}

void forget_queue(gpointer data) {
    delete static_cast<std::shared_ptr<GtkEventLoop::Queue>*>(data);
}

}  // namespace

GtkEventLoop::GtkEventLoop(RequestHandler handler)
    : handler_(std::move(handler)), queue_(std::make_shared<Queue>()) {}

bool GtkEventLoop::post(std::function<void()> work) {
    const std::lock_guard lock(queue_->mutex);
    if (!queue_->accepting) return false;
    queue_->work.push_back(std::move(work));
    if (!queue_->scheduled) {
        queue_->scheduled = true;
        GSource* source = g_idle_source_new();
        g_source_set_priority(source, G_PRIORITY_DEFAULT);
        g_source_set_callback(source, drain, new std::shared_ptr<Queue>(queue_), forget_queue);
        // Work that runs a loop of its own (a dialog) must not stop the queue behind it.
        g_source_set_can_recurse(source, TRUE);
        g_source_attach(source, nullptr);
        g_source_unref(source);
    }
    return true;
}

bool GtkEventLoop::request(WindowId id, WindowRequest request) {
    return post(
        [this, id, request = std::move(request)]() mutable { handler_(id, std::move(request)); });
}

void GtkEventLoop::stop_accepting() {
    const std::lock_guard lock(queue_->mutex);
    queue_->accepting = false;
}

}  // namespace zelvarion::webview::gtk
