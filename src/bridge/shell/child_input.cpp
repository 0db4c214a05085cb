#include "bridge/shell/child_input.h"

namespace zelvarion::bridge {

std::shared_ptr<ChildInput::Turn> ChildInput::take_turn() {
    const std::lock_guard lock(mutex_);
    return std::make_shared<Turn>(shared_from_this(), issued_++);
}

void ChildInput::finish(std::uint64_t number) {
    const std::lock_guard lock(mutex_);
    finished_.insert(number);
    while (finished_.erase(current_) > 0) ++current_;
    turn_changed_.notify_all();
}

ChildInput::Turn::~Turn() {
    pass();
}

void ChildInput::Turn::pass() {
    if (done_) return;
    done_ = true;
    input_->finish(number_);
}

std::expected<void, std::string> ChildInput::Turn::write(std::string_view bytes) {
    {
        std::unique_lock lock(input_->mutex_);
        input_->turn_changed_.wait(lock, [&] { return input_->current_ == number_; });
    }
    // Only this turn writes now; the lock is not held, so later turns can still be taken.
    auto written = os::write_all(input_->input_, bytes);
    pass();
    return written;
}

}  // namespace zelvarion::bridge
