// The turns of a program's standard input: a writer waits only for the turns before its own,
// however they end.
#include "bridge/shell/child_input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

namespace zelvarion::bridge {
namespace {

using namespace std::chrono_literals;
// Only a guard against a hanging test, never a measurement.
constexpr auto GUARD = 30s;

TEST(ChildInputTest, ALaterWriterGoesOnWhenTurnsEndOutOfOrder) {
    std::array<int, 2> ends{};
    ASSERT_EQ(::pipe2(ends.data(), O_CLOEXEC), 0);
    const int reading = ends[0];
    auto input = std::make_shared<ChildInput>(os::OwnedHandle(ends[1]));
    auto first = input->take_turn();
    auto second = input->take_turn();
    auto third = input->take_turn();

    // As when the program is killed while the first write still runs: the second writer finds
    // it gone and gives its place up before the first is done.
    second->pass();
    ASSERT_TRUE(first->write("a").has_value());
    auto wrote = std::make_shared<std::promise<bool>>();
    auto done = wrote->get_future();
    std::thread later([third, wrote] { wrote->set_value(third->write("c").has_value()); });
    if (done.wait_for(GUARD) != std::future_status::ready) {
        later.detach();  // it waits for ever; the test cannot free it
        ::close(reading);
        FAIL() << "the third writer still waits for a turn that has ended";
    }
    later.join();
    EXPECT_TRUE(done.get());

    std::array<char, 8> bytes{};
    EXPECT_EQ(::read(reading, bytes.data(), bytes.size()), 2);
    EXPECT_EQ(std::string(bytes.data(), 2), "ac");
    ::close(reading);
}

}  // namespace
}  // namespace zelvarion::bridge
