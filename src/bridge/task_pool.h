// The background pool for bridge commands. A command may run for as long as a child program
// does, so the pool never makes a task wait for a busy worker: when no worker is idle it starts
// another one. Idle workers end after a while, so a burst leaves no crowd of threads behind.
// Workers are detached and never joined; the pool's shared state lives until the last one ends.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace zelvarion::bridge {

class TaskPool {
  public:
    explicit TaskPool(std::chrono::milliseconds idle_lifetime = std::chrono::seconds(30));
    // Idle workers end at once; running tasks finish on their threads.
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    // Fails with the system's text when a new thread is needed and cannot be made; the task is
    // then not run.
    std::expected<void, std::string> submit(std::function<void()> task);

  private:
    struct State;
    static void work(const std::shared_ptr<State>& state, std::function<void()> task);
    std::shared_ptr<State> state_;
};

}  // namespace zelvarion::bridge
