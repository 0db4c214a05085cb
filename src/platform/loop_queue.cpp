/*
 * Items enter through push under the mutex and leave through run_next, which drain_turn repeats
 * until the queue is empty or the turn is over. The planned_ flag joins the two sides: the push
 * that finds it false asks for a wake-up, and only a drain that finds the queue empty clears it.
 * Work and handlers run with the mutex released, so they may push further items.
 */
#include "platform/loop_queue.h"

#include <vector>

namespace zelvarion::webview {
namespace {

bool is_script(const std::optional<WindowRequest>& request) {
    return request && request->kind == WindowRequest::Kind::EvaluateScript;
}

}  // namespace

LoopQueue::LoopQueue(RequestHandler handler, ScriptJoiner join, Clock clock)
    : handler_(std::move(handler)), join_(std::move(join)), clock_(std::move(clock)) {}

LoopQueue::Pushed LoopQueue::post(std::function<void()> work) {
    return push(Item{.work = std::move(work), .window = 0, .request = std::nullopt});
}

LoopQueue::Pushed LoopQueue::request(WindowId window, WindowRequest request) {
    return push(Item{.work = {}, .window = window, .request = std::move(request)});
}

LoopQueue::Pushed LoopQueue::push(Item item) {
    const std::lock_guard lock(mutex_);
    if (!accepting_) return Pushed::Refused;
    items_.push_back(std::move(item));
    if (planned_) return Pushed::Queued;
    // Three pushes onto an idle queue give WakeTheLoop, Queued, Queued.
    planned_ = true;
    return Pushed::WakeTheLoop;
}

// Items already queued stay and still run if the loop drains again.
void LoopQueue::stop_accepting() {
    const std::lock_guard lock(mutex_);
    accepting_ = false;
}

bool LoopQueue::drain_turn() {
    const auto turn_ends = clock_() + TURN;
    do {
        {
            const std::lock_guard lock(mutex_);
            // Checked and cleared under one lock; otherwise a push in between would return Queued
            // with no turn left to run it.
            if (items_.empty()) {
                planned_ = false;
                return false;
            }
        }
        run_next();
    } while (clock_() < turn_ends);
    // The flag stays set, so pushes do not wake the loop meanwhile. The queue may already be empty
    // here; the next turn finds that out.
    return true;
}

// Needs a non-empty queue, which drain_turn has just checked; no other code removes items.
void LoopQueue::run_next() {
    // The item alone is the common case: it is carried out without a list made for it.
    Item first;
    std::vector<Item> followers;
    {
        const std::lock_guard lock(mutex_);
        first = std::move(items_.front());
        items_.pop_front();
        // Scripts for the same window that wait right behind go along in one evaluation:
        // every evaluation costs the engine a round of messages between its processes.
        if (join_ && is_script(first.request)) {
            // Scripts of 600 and 300 KiB are joined; another 200 KiB would pass the 1024 KiB limit
            // and waits for the next call.
            std::size_t size = first.request->script.size();
            while (!items_.empty() && is_script(items_.front().request) &&
                   items_.front().window == first.window &&
                   size + items_.front().request->script.size() < JOINED_SCRIPTS_LIMIT) {
                size += items_.front().request->script.size();
                followers.push_back(std::move(items_.front()));
                items_.pop_front();
            }
        }
    }
    if (!first.request) {
        first.work();
        return;
    }
    if (followers.empty()) {
        handler_(first.window, std::move(*first.request));
        return;
    }
    std::vector<std::string> scripts;
    std::vector<std::function<void(bool)>> dones;
    scripts.reserve(followers.size() + 1);
    const auto take = [&](Item& item) {
        scripts.push_back(std::move(item.request->script));
        if (item.request->done) dones.push_back(std::move(item.request->done));
    };
    take(first);
    for (Item& item : followers) take(item);
    WindowRequest joined{WindowRequest::Kind::EvaluateScript, join_(scripts)};
    // Each waiting caller gets the shared evaluation's result; if nobody waits, done stays empty.
    if (!dones.empty()) {
        joined.done = [dones = std::move(dones)](bool ran) {
            for (const auto& done : dones) done(ran);
        };
    }
    handler_(first.window, std::move(joined));
}

}  // namespace zelvarion::webview
