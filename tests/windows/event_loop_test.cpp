// The Windows event loop on a real message loop: work posted from other threads runs on the
// loop's thread in each poster's order, scripts for one window are joined, a long queue leaves
// room for other messages between its turns, and a stopped loop refuses work.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/webview2/win32_event_loop.h"

namespace zelvarion::webview::win32 {
namespace {

TEST(Win32EventLoop, RunsWhatOtherThreadsPostOnItsThreadInTheirOrder) {
    std::vector<std::string> scripts;
    auto loop = Win32EventLoop::create(
        [&](WindowId window, WindowRequest request) {
            scripts.push_back(std::to_string(window) + ":" + request.script);
        },
        [](std::span<const std::string> parts) {
            std::string joined;
            for (const auto& part : parts) joined += part;
            return joined;
        });
    ASSERT_TRUE(loop.has_value()) << loop.error();
    const DWORD loop_thread = ::GetCurrentThreadId();
    constexpr int POSTERS = 4;
    constexpr int EACH = 2000;
    std::vector<std::vector<int>> ran(POSTERS);
    std::atomic<int> off_thread = 0;
    std::atomic<int> finished = 0;
    std::vector<std::thread> posters;
    for (int poster = 0; poster < POSTERS; ++poster) {
        posters.emplace_back([&, poster] {
            for (int at = 0; at < EACH; ++at) {
                ASSERT_TRUE((*loop)->post([&, poster, at] {
                    if (::GetCurrentThreadId() != loop_thread) ++off_thread;
                    ran[poster].push_back(at);
                }));
            }
            if (++finished == POSTERS) {
                (*loop)->request(7, {WindowRequest::Kind::EvaluateScript, "a"});
                (*loop)->request(7, {WindowRequest::Kind::EvaluateScript, "b"});
                (*loop)->post([&] { (*loop)->quit(); });
            }
        });
    }
    (*loop)->run();
    for (auto& poster : posters) poster.join();
    EXPECT_EQ(off_thread, 0);
    for (int poster = 0; poster < POSTERS; ++poster) {
        ASSERT_EQ(ran[poster].size(), static_cast<std::size_t>(EACH)) << poster;
        for (int at = 0; at < EACH; ++at) ASSERT_EQ(ran[poster][at], at) << poster;
    }
    EXPECT_EQ(scripts, std::vector<std::string>{"7:ab"});
    (*loop)->stop_accepting();
    EXPECT_FALSE((*loop)->post([] {}));
}

TEST(Win32EventLoop, ALongQueueLeavesRoomForOtherMessages) {
    auto loop = Win32EventLoop::create([](WindowId, WindowRequest) {});
    ASSERT_TRUE(loop.has_value()) << loop.error();
    // Work that keeps the queue long for about a second, in 1 ms pieces.
    int left = 1000;
    std::function<void()> piece = [&] {
        ::Sleep(1);
        if (--left > 0) (*loop)->post(piece);
    };
    for (int at = 0; at < 20; ++at) (*loop)->post(piece);
    // A message of the thread's own, as input would be, answered while the queue is long.
    bool answered_early = false;
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 50, nullptr);
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.message == WM_TIMER && message.hwnd == nullptr) {
            answered_early = left > 0;
            ::KillTimer(nullptr, timer);
            (*loop)->post([&] { (*loop)->quit(); });
            continue;
        }
        ::DispatchMessageW(&message);
    }
    EXPECT_TRUE(answered_early) << "the thread's own message waited for the whole queue";
}

}  // namespace
}  // namespace zelvarion::webview::win32
