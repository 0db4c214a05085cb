#include "bridge/task_pool.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace zelvarion::bridge {

struct TaskPool::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    std::size_t idle = 0;
    bool closing = false;
    std::chrono::milliseconds idle_lifetime{};
};

void TaskPool::work(const std::shared_ptr<State>& state, std::function<void()> task) {
    for (;;) {
        try {
            task();
        } catch (...) {
            // A task reports through its own answer; an escaped exception must not end the
            // process from a worker.
        }
        task = nullptr;
        std::unique_lock lock(state->mutex);
        ++state->idle;
        const bool woken = state->wake.wait_for(
            lock, state->idle_lifetime, [&] { return state->closing || !state->tasks.empty(); });
        --state->idle;
        if (!woken || state->tasks.empty()) {
            return;
        }
        task = std::move(state->tasks.front());
        state->tasks.pop_front();
    }
}

TaskPool::TaskPool(std::chrono::milliseconds idle_lifetime) : state_(std::make_shared<State>()) {
    state_->idle_lifetime = idle_lifetime;
}

TaskPool::~TaskPool() {
    {
        std::lock_guard lock(state_->mutex);
        state_->closing = true;
    }
    state_->wake.notify_all();
}

std::expected<void, std::string> TaskPool::submit(std::function<void()> task) {
    {
        std::lock_guard lock(state_->mutex);
        // Each idle worker takes one queued task, so queue only while some worker is free.
        if (state_->idle > state_->tasks.size()) {
            state_->tasks.push_back(std::move(task));
            state_->wake.notify_one();
            return {};
        }
    }
    try {
        std::thread(&TaskPool::work, state_, std::move(task)).detach();
    } catch (const std::system_error& failure) {
        return std::unexpected(std::string(failure.what()));
    }
    return {};
}

}  // namespace zelvarion::bridge
