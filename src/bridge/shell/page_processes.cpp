#include "bridge/shell/page_processes.h"

#include <vector>

namespace zelvarion::bridge {

std::expected<void, std::string> RunningChild::end() {
    const std::lock_guard lock(mutex_);
    if (reaped_) return {};
    ended_by_shell_ = true;
    return os::kill_child(process_, pid_);
}

std::expected<os::ChildExit, std::string> RunningChild::wait() {
    auto exit = os::wait_for_child(process_);
    const std::lock_guard lock(mutex_);
    if (!exit) return exit;
    // Reaped under the lock, so end() never signals a group whose id may have gone to another.
    os::reap_child(process_);
    reaped_ = true;
    // Ended by the shell: the page is told exit code 1, as a terminated Windows process has.
    // A program that exited on its own before the shell's end keeps its code.
    if (exit->signal && ended_by_shell_) return os::ChildExit{.code = 1, .signal = std::nullopt};
    return exit;
}

void PageProcesses::add(const std::shared_ptr<RunningChild>& child) {
    const std::lock_guard lock(mutex_);
    children_[child->pid()] = child;
}

void PageProcesses::remove(const std::shared_ptr<RunningChild>& child) {
    const std::lock_guard lock(mutex_);
    const auto found = children_.find(child->pid());
    if (found != children_.end() && found->second == child) children_.erase(found);
}

void PageProcesses::end_all() {
    std::vector<std::shared_ptr<RunningChild>> running;
    {
        const std::lock_guard lock(mutex_);
        for (const auto& [pid, child] : children_) running.push_back(child);
    }
    for (const auto& child : running) (void)child->end();
}

std::size_t PageProcesses::count() const {
    const std::lock_guard lock(mutex_);
    return children_.size();
}

}  // namespace zelvarion::bridge
