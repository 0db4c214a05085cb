// The background pool for bridge commands, in three lanes. Quick tasks (answers computed at
// once, window operations awaited on the event loop) share a few workers and wait in line for
// them: a burst of requests then costs no crowd of new threads. Tasks that may wait long (for a
// child's pipe, the desktop's handler of a link) get a worker of their own, up to a limit, so
// they never hold back quick ones nor each other. Reading large posted texts is work of its own
// on a few workers, so neither commands that wait nor a flood of texts holds back the other.
// Idle workers end after a while; workers are detached and never joined, and the pool's shared
// state lives until the last one ends.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace zelvarion::bridge {

class TaskPool {
  public:
    struct Limits {
        std::size_t quick_workers;
        std::size_t waiting_workers;
        std::size_t reading_workers;
        std::chrono::milliseconds idle_lifetime;
    };
    // Two to four quick and reading workers after the machine's cores, 64 for waiting tasks,
    // 30 s idle.
    static Limits default_limits();

    explicit TaskPool(Limits limits = default_limits());
    // Idle workers end at once; running and queued tasks still run on their threads.
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    // A task that finishes soon. Fails with the system's text only when the lane has no worker
    // and none can be made; the task is then not run.
    std::expected<void, std::string> submit_quick(std::function<void()> task);
    // A task that may wait long. Queued only once the lane's limit of workers is busy.
    std::expected<void, std::string> submit_waiting(std::function<void()> task);
    // Reading a large posted text: work that ends, but may take a second.
    std::expected<void, std::string> submit_reading(std::function<void()> task);

  private:
    struct Lane;
    struct State;
    std::expected<void, std::string> submit(Lane& lane, std::function<void()> task);
    static void work(const std::shared_ptr<State>& state, Lane& lane, std::function<void()> task);
    std::shared_ptr<State> state_;
};

}  // namespace zelvarion::bridge
