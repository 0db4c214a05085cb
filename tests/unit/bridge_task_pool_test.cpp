/*
 * Drives a TaskPool through its three lanes and watches from outside which tasks run, when, and on
 * how many threads. A Blocker occupies a worker; a test waits until it has started, submits more
 * tasks and learns through promises whether they run before the release. Expected progress is
 * awaited for up to GUARD, while expected stillness can only be watched for a short fixed time.
 * Pools are declared before the blockers they run, so a pool is destroyed after them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bridge/task_pool.h"

namespace zelvarion::bridge {
namespace {

using std::chrono::milliseconds;

// Only a guard against a hanging test, never a measurement.
constexpr auto GUARD = std::chrono::seconds(30);

// The reading lane gets the quick lane's limit, as no test that uses this helper submits to it.
TaskPool::Limits limits(std::size_t quick, std::size_t waiting, milliseconds idle) {
    return {.quick_workers = quick,
            .waiting_workers = waiting,
            .reading_workers = quick,
            .idle_lifetime = idle};
}

// A task that signals its start and then holds its worker until released.
struct Blocker {
    // Can be set once only, so one Blocker serves one task.
    std::promise<void> started;
    std::promise<void> release;
    // Must stay declared below release, since members are initialised in that order and this one
    // takes its future. A promise gives out its future once; the shared form can be copied into
    // the task.
    std::shared_future<void> released = release.get_future().share();
    std::function<void()> task() {
        // The task keeps its own copy of released, so after signalling its start it no longer
        // needs the Blocker. If a failed assertion destroys the Blocker early, the broken promise
        // makes the future ready, wait() returns and the worker is freed.
        return [this, released = released] {
            started.set_value();
            released.wait();
        };
    }
};

// Running children's pipes fill the waiting lane and a flood of posted texts the reading one;
// neither may stop the work of the other lanes.
TEST(TaskPool, ALaneAtItsLimitHoldsBackNoOtherLane) {
    using Submit = std::expected<void, std::string> (TaskPool::*)(std::function<void()>);
    // The name goes with each submit function only to tell in a failure which lane was stuck.
    const std::vector<std::pair<std::string, Submit>> lanes = {
        {"quick", &TaskPool::submit_quick},
        {"waiting", &TaskPool::submit_waiting},
        {"reading", &TaskPool::submit_reading},
    };
    // Each lane takes its turn as the full one, with a new pool and a single worker per lane, so
    // one blocker is enough to fill it.
    for (const auto& [full_name, full] : lanes) {
        TaskPool pool({.quick_workers = 1,
                       .waiting_workers = 1,
                       .reading_workers = 1,
                       .idle_lifetime = milliseconds(60000)});
        Blocker blocker;
        ASSERT_TRUE((pool.*full)(blocker.task()).has_value());
        ASSERT_EQ(blocker.started.get_future().wait_for(GUARD), std::future_status::ready);
        for (const auto& [name, submit] : lanes) {
            // A task in the full lane would wait behind the blocker, which is not what this test
            // asks.
            if (submit == full) continue;
            std::promise<void> ran;
            ASSERT_TRUE((pool.*submit)([&] { ran.set_value(); }).has_value());
            EXPECT_EQ(ran.get_future().wait_for(GUARD), std::future_status::ready)
                << name << " behind a full " << full_name << " lane";
        }
        blocker.release.set_value();
    }
}

TEST(TaskPool, AWaitingTaskHoldsBackNeitherWaitingNorQuickOnes) {
    // With zero an idle worker may leave at once, with a minute it stays; new tasks must find a
    // worker either way.
    for (const auto idle : {milliseconds(0), milliseconds(60000)}) {
        TaskPool pool(limits(1, 64, idle));
        Blocker blocker;
        ASSERT_TRUE(pool.submit_waiting(blocker.task()).has_value());
        ASSERT_EQ(blocker.started.get_future().wait_for(GUARD), std::future_status::ready);

        std::promise<void> waiting_ran;
        std::promise<void> quick_ran;
        ASSERT_TRUE(pool.submit_waiting([&] { waiting_ran.set_value(); }).has_value());
        ASSERT_TRUE(pool.submit_quick([&] { quick_ran.set_value(); }).has_value());
        EXPECT_EQ(waiting_ran.get_future().wait_for(GUARD), std::future_status::ready)
            << "idle lifetime " << idle.count();
        EXPECT_EQ(quick_ran.get_future().wait_for(GUARD), std::future_status::ready)
            << "idle lifetime " << idle.count();
        // Released only after both checks, so the two tasks cannot have been waiting for the
        // blocked worker.
        blocker.release.set_value();
    }
}

TEST(TaskPool, QuickTasksShareTheLanesWorkersAndWaitInLine) {
    TaskPool pool(limits(2, 64, milliseconds(60000)));
    Blocker first;
    Blocker second;
    ASSERT_TRUE(pool.submit_quick(first.task()).has_value());
    ASSERT_TRUE(pool.submit_quick(second.task()).has_value());
    ASSERT_EQ(first.started.get_future().wait_for(GUARD), std::future_status::ready);
    ASSERT_EQ(second.started.get_future().wait_for(GUARD), std::future_status::ready);

    // Both quick workers are taken: a burst waits in line and then runs on those two.
    constexpr int BURST = 1000;
    std::mutex mutex;
    std::vector<int> order;
    std::set<std::thread::id> threads;
    std::promise<void> all_ran;
    for (int at = 0; at < BURST; ++at) {
        // The position is captured by value because the loop goes on changing it; everything else
        // is shared by reference under the mutex.
        ASSERT_TRUE(pool.submit_quick([&, at] {
                            std::lock_guard lock(mutex);
                            order.push_back(at);
                            threads.insert(std::this_thread::get_id());
                            // The size reaches BURST once, under the lock, so the promise is set
                            // once.
                            if (order.size() == BURST) all_ran.set_value();
                        })
                        .has_value());
    }
    // Gives a wrongly started third worker time to show itself. A pass means only that none ran
    // within 50 milliseconds.
    std::this_thread::sleep_for(milliseconds(50));
    {
        // The lock ends with this block; held any longer, it would stop the burst's tasks and the
        // wait below would time out.
        std::lock_guard lock(mutex);
        EXPECT_TRUE(order.empty()) << "a quick task ran beside two busy quick workers";
    }
    first.release.set_value();
    second.release.set_value();
    ASSERT_EQ(all_ran.get_future().wait_for(GUARD), std::future_status::ready);
    std::lock_guard lock(mutex);
    // At most two, not exactly two, since one worker may happen to take the whole burst.
    EXPECT_LE(threads.size(), 2U);
}

TEST(TaskPool, WaitingTasksQueueOnlyAtTheirLimit) {
    TaskPool pool(limits(1, 3, milliseconds(60000)));
    // Held by pointer because each task refers to its Blocker's address, which must not change
    // when the vector grows.
    std::vector<std::unique_ptr<Blocker>> blockers;
    for (int at = 0; at < 3; ++at) {
        blockers.push_back(std::make_unique<Blocker>());
        ASSERT_TRUE(pool.submit_waiting(blockers.back()->task()).has_value());
        // None of the earlier blockers has been released, so each start proves one more worker.
        ASSERT_EQ(blockers.back()->started.get_future().wait_for(GUARD), std::future_status::ready)
            << "waiting task " << at << " did not get a worker of its own";
    }
    std::promise<void> fourth;
    ASSERT_TRUE(pool.submit_waiting([&] { fourth.set_value(); }).has_value());
    auto fourth_ran = fourth.get_future();
    // All three workers are held, so the fourth task must still be in the queue.
    EXPECT_EQ(fourth_ran.wait_for(milliseconds(50)), std::future_status::timeout);
    // Releases the middle one, so the queued task has to go to whichever worker comes free, not to
    // the first or the last.
    blockers[1]->release.set_value();
    EXPECT_EQ(fourth_ran.wait_for(GUARD), std::future_status::ready);
    blockers[0]->release.set_value();
    blockers[2]->release.set_value();
}

TEST(TaskPool, RunsEveryTaskOnceAndSurvivesThrowingTasks) {
    TaskPool pool(limits(2, 4, milliseconds(50)));
    constexpr int TASKS = 80;
    // Sized at once because atomics cannot be moved when a vector grows.
    std::vector<std::atomic<int>> runs(TASKS);
    std::atomic<int> done = 0;
    std::promise<void> all_done;
    for (int at = 0; at < TASKS; ++at) {
        auto task = [&, at] {
            runs[at].fetch_add(1);
            // fetch_add returns the old count, so exactly the task that sees 79 sets the promise.
            if (done.fetch_add(1) + 1 == TASKS) {
                all_done.set_value();
            }
            // Throws after counting, so the 27 failing tasks of the 80 still take part in the
            // total.
            if (at % 3 == 0) {
                throw std::runtime_error("task failure");
            }
        };
        ASSERT_TRUE(
            (at % 2 == 0 ? pool.submit_quick(task) : pool.submit_waiting(task)).has_value());
        // Reused workers as well as new ones must take tasks.
        if (at % 10 == 0) {
            std::this_thread::yield();
        }
    }
    ASSERT_EQ(all_done.get_future().wait_for(GUARD), std::future_status::ready);
    // The total alone could hide one task run twice and another not at all; the separate counts
    // tell them apart.
    for (int at = 0; at < TASKS; ++at) {
        EXPECT_EQ(runs[at].load(), 1) << at;
    }
}

TEST(TaskPool, QueuedTasksStillRunWhenThePoolGoesAway) {
    // Declared outside the block so that they outlive the pool whose tasks set them.
    std::promise<void> ran;
    std::promise<void> queued_ran;
    {
        TaskPool pool(limits(1, 1, milliseconds(60000)));
        Blocker blocker;
        ASSERT_TRUE(pool.submit_quick(blocker.task()).has_value());
        // The only quick worker is held, so this task is still queued behind the blocker.
        ASSERT_TRUE(pool.submit_quick([&] { queued_ran.set_value(); }).has_value());
        ASSERT_TRUE(pool.submit_waiting([&] { ran.set_value(); }).has_value());
        // The task reaches its Blocker through a pointer until it has signalled its start, and the
        // Blocker is destroyed before the pool, so the block must not end earlier.
        blocker.started.get_future().wait();
        blocker.release.set_value();
    }
    EXPECT_EQ(ran.get_future().wait_for(GUARD), std::future_status::ready);
    EXPECT_EQ(queued_ran.get_future().wait_for(GUARD), std::future_status::ready);
}

}  // namespace
}  // namespace zelvarion::bridge
