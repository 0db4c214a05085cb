// The event loop's queue, the same for every toolkit: work and window requests posted from any
// thread run on the loop's thread in the order they were posted; scripts queued one after
// another for the same window go as one evaluation; the loop drains the queue in turns of at
// most 8 ms, so input and drawing are not held back by a long queue. A toolkit only wakes its
// loop when push says so and calls drain_turn there.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "platform/webview.h"

namespace zelvarion::webview {

class LoopQueue {
  public:
    using RequestHandler = std::function<void(WindowId, WindowRequest)>;
    using ScriptJoiner = std::function<std::string(std::span<const std::string>)>;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr std::chrono::milliseconds TURN{8};
    // Scripts joined into one evaluation stay below this size together; a larger one goes alone.
    static constexpr std::size_t JOINED_SCRIPTS_LIMIT = std::size_t{1} << 20U;

    // join, when set, makes one evaluation of scripts queued one after another for a window.
    explicit LoopQueue(RequestHandler handler, ScriptJoiner join = {},
                       Clock clock = std::chrono::steady_clock::now);

    enum class Pushed { Refused, Queued, WakeTheLoop };
    // Any thread. WakeTheLoop: the loop has no turn planned, so the caller must plan one.
    Pushed post(std::function<void()> work);
    Pushed request(WindowId window, WindowRequest request);

    // Loop thread. Runs what waits for one turn; true when work is left for another turn, which
    // the caller plans; false when the queue ran empty (the next push wakes the loop again).
    bool drain_turn();

    // After this, pushes are refused: the loop will not run them any more.
    void stop_accepting();

  private:
    struct Item {
        std::function<void()> work;  // or, when empty, a request:
        WindowId window = 0;
        std::optional<WindowRequest> request;
    };
    Pushed push(Item item);
    void run_next();

    const RequestHandler handler_;
    const ScriptJoiner join_;
    const Clock clock_;
    std::mutex mutex_;
    std::deque<Item> items_;
    bool planned_ = false;  // a turn is planned or running
    bool accepting_ = true;
};

// An event loop over a LoopQueue: a toolkit supplies only how its loop is woken for a turn.
class QueuedEventLoop : public EventLoop {
  public:
    bool post(std::function<void()> work) final { return handed_on(queue_->post(std::move(work))); }
    bool request(WindowId id, WindowRequest request) final {
        return handed_on(queue_->request(id, std::move(request)));
    }
    // After this, posts are refused: the loop will not run them any more.
    void stop_accepting() { queue_->stop_accepting(); }

  protected:
    explicit QueuedEventLoop(std::shared_ptr<LoopQueue> queue) : queue_(std::move(queue)) {}
    const std::shared_ptr<LoopQueue>& queue() const { return queue_; }

  private:
    // Plans a turn on the loop's thread that calls drain_turn; any thread.
    virtual void wake() = 0;
    bool handed_on(LoopQueue::Pushed pushed) {
        if (pushed == LoopQueue::Pushed::Refused) return false;
        if (pushed == LoopQueue::Pushed::WakeTheLoop) wake();
        return true;
    }

    const std::shared_ptr<LoopQueue> queue_;
};

}  // namespace zelvarion::webview
