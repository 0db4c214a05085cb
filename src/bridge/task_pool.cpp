#include "bridge/task_pool.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace zelvarion::bridge {

struct TaskPool::Lane {
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    std::size_t workers = 0;
    std::size_t idle = 0;
    std::size_t limit = 1;
};

struct TaskPool::State {
    std::mutex mutex;
    Lane quick;
    Lane waiting;
    Lane reading;
    bool closing = false;
    std::chrono::milliseconds idle_lifetime{};
};

TaskPool::Limits TaskPool::default_limits() {
    const std::size_t cores = std::thread::hardware_concurrency();
    return Limits{.quick_workers = std::clamp<std::size_t>(cores, 2, 4),
                  .waiting_workers = 64,
                  .reading_workers = std::clamp<std::size_t>(cores, 2, 4),
                  .idle_lifetime = std::chrono::seconds(30)};
}

void TaskPool::work(const std::shared_ptr<State>& state, Lane& lane, std::function<void()> task) {
    for (;;) {
        try {
            task();
        } catch (...) {
            // A task reports through its own answer; an escaped exception must not end the
            // process from a worker.
        }
        task = nullptr;
        std::unique_lock lock(state->mutex);
        ++lane.idle;
        const bool woken = lane.wake.wait_for(
            lock, state->idle_lifetime, [&] { return state->closing || !lane.tasks.empty(); });
        --lane.idle;
        if (!woken || lane.tasks.empty()) {
            --lane.workers;
            return;
        }
        task = std::move(lane.tasks.front());
        lane.tasks.pop_front();
    }
}

TaskPool::TaskPool(Limits limits) : state_(std::make_shared<State>()) {
    state_->quick.limit = std::max<std::size_t>(limits.quick_workers, 1);
    state_->waiting.limit = std::max<std::size_t>(limits.waiting_workers, 1);
    state_->reading.limit = std::max<std::size_t>(limits.reading_workers, 1);
    state_->idle_lifetime = limits.idle_lifetime;
}

TaskPool::~TaskPool() {
    {
        std::lock_guard lock(state_->mutex);
        state_->closing = true;
    }
    state_->quick.wake.notify_all();
    state_->waiting.wake.notify_all();
    state_->reading.wake.notify_all();
}

std::expected<void, std::string> TaskPool::submit_quick(std::function<void()> task) {
    return submit(state_->quick, std::move(task));
}

std::expected<void, std::string> TaskPool::submit_waiting(std::function<void()> task) {
    return submit(state_->waiting, std::move(task));
}

std::expected<void, std::string> TaskPool::submit_reading(std::function<void()> task) {
    return submit(state_->reading, std::move(task));
}

std::expected<void, std::string> TaskPool::submit(Lane& lane, std::function<void()> task) {
    {
        std::lock_guard lock(state_->mutex);
        // Each idle worker takes one queued task; a lane at its limit queues for its busy ones.
        if (lane.idle > lane.tasks.size() || lane.workers >= lane.limit) {
            lane.tasks.push_back(std::move(task));
            lane.wake.notify_one();
            return {};
        }
        ++lane.workers;
    }
    // Held apart from the thread's arguments, which a failed start destroys.
    auto held = std::make_shared<std::function<void()>>(std::move(task));
    try {
        std::thread(&TaskPool::work, state_, std::ref(lane), [held] { (*held)(); }).detach();
    } catch (const std::system_error& failure) {
        std::lock_guard lock(state_->mutex);
        --lane.workers;
        // A lane with workers still takes the task in time; one without cannot.
        if (lane.workers == 0) return std::unexpected(std::string(failure.what()));
        lane.tasks.push_back(std::move(*held));
        return {};
    }
    return {};
}

}  // namespace zelvarion::bridge
