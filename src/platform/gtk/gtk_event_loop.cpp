#include "platform/gtk/gtk_event_loop.h"

#include <glib.h>

namespace zelvarion::webview::gtk {
namespace {

gboolean run_once(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void destroy_work(gpointer data) {
    delete static_cast<std::function<void()>*>(data);
}

}  // namespace

// Idle sources of one priority run in the order they were added, which keeps requests in order.
bool GtkEventLoop::post(std::function<void()> work) {
    const std::lock_guard lock(mutex_);
    if (!accepting_) return false;
    g_idle_add_full(G_PRIORITY_DEFAULT, run_once, new std::function<void()>(std::move(work)),
                    destroy_work);
    return true;
}

bool GtkEventLoop::request(WindowId id, WindowRequest request) {
    return post(
        [this, id, request = std::move(request)]() mutable { handler_(id, std::move(request)); });
}

void GtkEventLoop::stop_accepting() {
    const std::lock_guard lock(mutex_);
    accepting_ = false;
}

}  // namespace zelvarion::webview::gtk
