#include "platform/gtk/gtk_event_loop.h"

#include <glib.h>

#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace zelvarion::webview::gtk {

// One queue drained by one idle source that exists only while work waits: a burst of posts
// costs one wake-up of the main loop instead of a source per post.
struct GtkEventLoop::Queue : std::enable_shared_from_this<GtkEventLoop::Queue> {
    struct Item {
        std::function<void()> work;  // or, when empty, a request:
        WindowId window = 0;
        std::optional<WindowRequest> request;
    };

    RequestHandler handler;
    ScriptJoiner join;
    std::mutex mutex;
    std::deque<Item> items;
    bool scheduled = false;
    bool accepting = true;

    bool push(Item item);
    void run_next();
};

namespace {

// The main loop's turn for queued work; the rest waits for the next turn, so input and
// drawing are not held back by a long queue.
constexpr gint64 TURN_MICROSECONDS = 8000;
// Scripts joined into one evaluation stay below this size together; a larger one goes alone.
constexpr std::size_t JOINED_SCRIPTS_LIMIT = std::size_t{1} << 20U;

bool is_script(const GtkEventLoop::Queue::Item& item) {
    return item.request && item.request->kind == WindowRequest::Kind::EvaluateScript;
}

gboolean drain(gpointer data) {
    auto& queue = **static_cast<std::shared_ptr<GtkEventLoop::Queue>*>(data);
    const gint64 turn_ends = g_get_monotonic_time() + TURN_MICROSECONDS;
    do {
        {
            const std::lock_guard lock(queue.mutex);
            if (queue.items.empty()) {
                queue.scheduled = false;
                return G_SOURCE_REMOVE;
            }
        }
        queue.run_next();
    } while (g_get_monotonic_time() < turn_ends);
    return G_SOURCE_CONTINUE;
}

void forget_queue(gpointer data) {
    delete static_cast<std::shared_ptr<GtkEventLoop::Queue>*>(data);
}

}  // namespace

void GtkEventLoop::Queue::run_next() {
    std::vector<Item> taken;
    {
        const std::lock_guard lock(mutex);
        taken.push_back(std::move(items.front()));
        items.pop_front();
        // Scripts for the same window that wait right behind go along in one evaluation:
        // every evaluation costs the engine a round of messages between its processes.
        if (join && is_script(taken.front())) {
            std::size_t size = taken.front().request->script.size();
            while (!items.empty() && is_script(items.front()) &&
                   items.front().window == taken.front().window &&
                   size + items.front().request->script.size() < JOINED_SCRIPTS_LIMIT) {
                size += items.front().request->script.size();
                taken.push_back(std::move(items.front()));
                items.pop_front();
            }
        }
    }
    Item& first = taken.front();
    if (!first.request) {
        first.work();
        return;
    }
    if (taken.size() == 1) {
        handler(first.window, std::move(*first.request));
        return;
    }
    std::vector<std::string> scripts;
    std::vector<std::function<void(bool)>> dones;
    scripts.reserve(taken.size());
    for (Item& item : taken) {
        scripts.push_back(std::move(item.request->script));
        if (item.request->done) dones.push_back(std::move(item.request->done));
    }
    WindowRequest joined{WindowRequest::Kind::EvaluateScript, join(scripts)};
    if (!dones.empty()) {
        joined.done = [dones = std::move(dones)](bool ran) {
            for (const auto& done : dones) done(ran);
        };
    }
    handler(first.window, std::move(joined));
}

bool GtkEventLoop::Queue::push(Item item) {
    const std::lock_guard lock(mutex);
    if (!accepting) return false;
    items.push_back(std::move(item));
    if (!scheduled) {
        scheduled = true;
        GSource* source = g_idle_source_new();
        g_source_set_priority(source, G_PRIORITY_DEFAULT);
        g_source_set_callback(source, drain, new std::shared_ptr<Queue>(shared_from_this()),
                              forget_queue);
        // Work that runs a loop of its own (a dialog) must not stop the queue behind it.
        g_source_set_can_recurse(source, TRUE);
        g_source_attach(source, nullptr);
        g_source_unref(source);
    }
    return true;
}

GtkEventLoop::GtkEventLoop(RequestHandler handler, ScriptJoiner join)
    : queue_(std::make_shared<Queue>()) {
    queue_->handler = std::move(handler);
    queue_->join = std::move(join);
}

bool GtkEventLoop::post(std::function<void()> work) {
    return queue_->push(Queue::Item{.work = std::move(work), .window = 0, .request = std::nullopt});
}

bool GtkEventLoop::request(WindowId id, WindowRequest request) {
    return queue_->push(Queue::Item{.work = {}, .window = id, .request = std::move(request)});
}

void GtkEventLoop::stop_accepting() {
    const std::lock_guard lock(queue_->mutex);
    queue_->accepting = false;
}

}  // namespace zelvarion::webview::gtk
