// The standard input of a program started with "execute". Writes run on workers that may start
// in any order, so each takes its turn when its request is read on the event loop, and a write
// waits for the ones before it: they reach the program whole and in the order the page sent them.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "platform/os.h"

namespace zelvarion::bridge {

class ChildInput : public std::enable_shared_from_this<ChildInput> {
  public:
    explicit ChildInput(os::OwnedHandle input) : input_(std::move(input)) {}

    // A place in line; one that is never written gives its place up when it is destroyed.
    class Turn {
      public:
        Turn(std::shared_ptr<ChildInput> input, std::uint64_t number)
            : input_(std::move(input)), number_(number) {}
        ~Turn();
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

        // Waits for the writes before this one, then writes every byte. Once only.
        std::expected<void, std::string> write(std::string_view bytes);
        // Gives the place up without writing.
        void pass();

      private:
        std::shared_ptr<ChildInput> input_;
        std::uint64_t number_;
        bool done_ = false;
    };

    // Called in the order the page's writes were read.
    std::shared_ptr<Turn> take_turn();

  private:
    void finish(std::uint64_t number);

    const os::OwnedHandle input_;
    std::mutex mutex_;
    std::condition_variable turn_changed_;
    std::uint64_t issued_ = 0;
    std::uint64_t current_ = 0;         // the turn that may write now
    std::set<std::uint64_t> finished_;  // later turns given up or done early
};

}  // namespace zelvarion::bridge
