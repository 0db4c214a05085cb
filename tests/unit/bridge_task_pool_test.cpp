#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "bridge/task_pool.h"

namespace zelvarion::bridge {
namespace {

// Only a guard against a hanging test, never a measurement.
constexpr auto GUARD = std::chrono::seconds(30);

TEST(TaskPool, ABlockedTaskDoesNotHoldBackLaterOnes) {
    for (const auto idle_lifetime :
         {std::chrono::milliseconds(0), std::chrono::milliseconds(60000)}) {
        TaskPool pool(idle_lifetime);
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::promise<void> blocked_started;
        ASSERT_TRUE(pool.submit([&, released] {
                            blocked_started.set_value();
                            released.wait();
                        })
                        .has_value());
        ASSERT_EQ(blocked_started.get_future().wait_for(GUARD), std::future_status::ready);

        std::promise<std::thread::id> later;
        ASSERT_TRUE(pool.submit([&] { later.set_value(std::this_thread::get_id()); }).has_value());
        auto later_done = later.get_future();
        EXPECT_EQ(later_done.wait_for(GUARD), std::future_status::ready)
            << "idle lifetime " << idle_lifetime.count();
        EXPECT_NE(later_done.get(), std::this_thread::get_id());
        release.set_value();
    }
}

TEST(TaskPool, RunsEveryTaskOnceAndSurvivesThrowingTasks) {
    TaskPool pool(std::chrono::milliseconds(50));
    constexpr int TASKS = 40;
    std::vector<std::atomic<int>> runs(TASKS);
    std::atomic<int> done = 0;
    std::promise<void> all_done;
    for (int at = 0; at < TASKS; ++at) {
        ASSERT_TRUE(pool.submit([&, at] {
                            runs[at].fetch_add(1);
                            if (done.fetch_add(1) + 1 == TASKS) {
                                all_done.set_value();
                            }
                            if (at % 3 == 0) {
                                throw std::runtime_error("task failure");
                            }
                        })
                        .has_value());
        // Reused workers as well as new ones must take tasks.
        if (at % 10 == 0) {
            std::this_thread::yield();
        }
    }
    ASSERT_EQ(all_done.get_future().wait_for(GUARD), std::future_status::ready);
    for (int at = 0; at < TASKS; ++at) {
        EXPECT_EQ(runs[at].load(), 1) << at;
    }
}

TEST(TaskPool, QueuedTasksStillRunWhenThePoolGoesAway) {
    std::promise<void> ran;
    {
        TaskPool pool;
        ASSERT_TRUE(pool.submit([&] { ran.set_value(); }).has_value());
    }
    EXPECT_EQ(ran.get_future().wait_for(GUARD), std::future_status::ready);
}

}  // namespace
}  // namespace zelvarion::bridge
