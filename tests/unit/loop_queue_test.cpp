// The event loop's queue that every toolkit drains: order, waking, joined scripts, turns.
#include "platform/loop_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelvarion::webview {
namespace {

using namespace std::chrono_literals;

struct Loop {
    std::vector<std::string> seen;
    std::chrono::steady_clock::time_point now{};
    // Each item takes 3 ms of the fake clock.
    LoopQueue queue{[this](WindowId window, WindowRequest request) {
                        seen.push_back(std::to_string(window) + ":" + request.script);
                        now += 3ms;
                        if (request.done) request.done(true);
                    },
                    [](std::span<const std::string> scripts) {
                        std::string joined;
                        for (const auto& script : scripts) joined += "[" + script + "]";
                        return joined;
                    },
                    [this] { return now; }};

    LoopQueue::Pushed script(WindowId window, std::string text,
                             std::function<void(bool)> done = {}) {
        return queue.request(
            window, {WindowRequest::Kind::EvaluateScript, std::move(text), std::move(done)});
    }
    LoopQueue::Pushed work(std::string name) {
        return queue.post([this, name] {
            seen.push_back(name);
            now += 3ms;
        });
    }
};

TEST(LoopQueue, WakesTheLoopOnceUntilItRanEmpty) {
    Loop loop;
    EXPECT_EQ(loop.work("a"), LoopQueue::Pushed::WakeTheLoop);
    EXPECT_EQ(loop.work("b"), LoopQueue::Pushed::Queued);
    EXPECT_FALSE(loop.queue.drain_turn());
    EXPECT_EQ(loop.seen, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(loop.work("c"), LoopQueue::Pushed::WakeTheLoop);
    loop.queue.stop_accepting();
    EXPECT_EQ(loop.work("d"), LoopQueue::Pushed::Refused);
}

TEST(LoopQueue, ScriptsForOneWindowRightBehindEachOtherGoAsOneEvaluation) {
    Loop loop;
    int done = 0;
    loop.script(1, "x", [&](bool ran) { done += ran ? 1 : 0; });
    loop.script(1, "y", [&](bool ran) { done += ran ? 1 : 0; });
    loop.script(2, "z");
    loop.work("w");
    loop.script(1, "v");
    loop.script(1, std::string(LoopQueue::JOINED_SCRIPTS_LIMIT, 'l'));
    while (loop.queue.drain_turn()) {
    }
    ASSERT_EQ(loop.seen.size(), 5u);
    EXPECT_EQ(loop.seen[0], "1:[x][y]");
    EXPECT_EQ(done, 2) << "each joined script is told it ran";
    EXPECT_EQ(loop.seen[1], "2:z");
    EXPECT_EQ(loop.seen[2], "w");
    EXPECT_EQ(loop.seen[3], "1:v") << "a script that would pass the size limit goes alone";
    EXPECT_EQ(loop.seen[4].size(), 2 + LoopQueue::JOINED_SCRIPTS_LIMIT);
}

TEST(LoopQueue, ATurnEndsAfterEightMillisecondsAndTheRestWaitsForTheNext) {
    Loop loop;
    for (int at = 0; at < 5; ++at) loop.work("w" + std::to_string(at));
    // 3 ms each: the third one ends the 8 ms turn.
    EXPECT_TRUE(loop.queue.drain_turn());
    EXPECT_EQ(loop.seen.size(), 3u);
    EXPECT_EQ(loop.work("late"), LoopQueue::Pushed::Queued) << "the next turn is planned already";
    EXPECT_TRUE(loop.queue.drain_turn());
    EXPECT_FALSE(loop.queue.drain_turn());
    EXPECT_EQ(loop.seen, (std::vector<std::string>{"w0", "w1", "w2", "w3", "w4", "late"}));
}

}  // namespace
}  // namespace zelvarion::webview
