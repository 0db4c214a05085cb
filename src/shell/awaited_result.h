// A result that a worker waits for while the event loop produces it. The event loop may drop
// work without running it (it ends); the reporter's last copy then gives the fallback, so the
// worker never waits for ever.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace zelvarion::shell {

template <class T>
class AwaitedResult {
  public:
    // The first value set is the result.
    void set(T value) {
        const std::lock_guard lock(mutex_);
        if (!value_) value_ = std::move(value);
        changed_.notify_all();
    }
    T wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return value_.has_value(); });
        return *value_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<T> value_;
};

// Held (through a shared_ptr) by the work on the event loop. Not copyable, so no temporary
// can give the fallback early.
template <class T>
class ResultReporter {
  public:
    ResultReporter(std::shared_ptr<AwaitedResult<T>> result, T fallback)
        : result_(std::move(result)), fallback_(std::move(fallback)) {}
    ResultReporter(const ResultReporter&) = delete;
    ResultReporter& operator=(const ResultReporter&) = delete;
    ~ResultReporter() { result_->set(std::move(fallback_)); }
    void report(T value) { result_->set(std::move(value)); }

  private:
    std::shared_ptr<AwaitedResult<T>> result_;
    T fallback_;
};

}  // namespace zelvarion::shell
