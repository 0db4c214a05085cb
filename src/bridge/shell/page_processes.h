// The programs that pages started with "execute", and the registry that ends every one still
// running when the shell exits.
#pragma once

#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/os.h"

namespace zelvarion::bridge {

// One started program, shared by the registries and the threads that read and wait for it.
class RunningChild {
  public:
    RunningChild(long pid, os::OwnedHandle process) : pid_(pid), process_(std::move(process)) {}

    long pid() const { return pid_; }
    // Ends the program and what it started at once; one that has already ended counts as
    // success. A program the shell ended reports exit code 1, whatever signal the system used.
    std::expected<void, std::string> end();
    // Waits for the program to end and reaps it.
    std::expected<os::ChildExit, std::string> wait();

  private:
    const long pid_;
    const os::OwnedHandle process_;
    std::mutex mutex_;
    bool ended_by_shell_ = false;
    bool reaped_ = false;
};

class PageProcesses {
  public:
    void add(const std::shared_ptr<RunningChild>& child);
    // Removes this very child; a later one under the same id stays.
    void remove(const std::shared_ptr<RunningChild>& child);
    // Ends every program still registered, one after the other; failures are ignored.
    void end_all();
    std::size_t count() const;

  private:
    mutable std::mutex mutex_;
    std::map<long, std::shared_ptr<RunningChild>> children_;
};

}  // namespace zelvarion::bridge
