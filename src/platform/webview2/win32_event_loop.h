// The event loop's queue on the main thread's message loop. A message-only window is woken by
// a posted message for the first work that waits, and by a timer while a long queue lasts:
// Windows hands out posted messages before input and painting, timers after them, so the
// window keeps answering between turns.
#pragma once

#include <windows.h>

#include <expected>
#include <memory>
#include <string>

#include "platform/loop_queue.h"
#include "platform/webview.h"

namespace zelvarion::webview::win32 {

class Win32EventLoop final : public QueuedEventLoop {
  public:
    // On the thread whose messages run the loop.
    static std::expected<std::shared_ptr<Win32EventLoop>, std::string> create(
        LoopQueue::RequestHandler handler, LoopQueue::ScriptJoiner join = {});
    ~Win32EventLoop() override;
    Win32EventLoop(const Win32EventLoop&) = delete;
    Win32EventLoop& operator=(const Win32EventLoop&) = delete;

    // Runs the thread's messages until quit is called on it.
    void run();
    void quit();

  private:
    explicit Win32EventLoop(std::shared_ptr<LoopQueue> queue) : QueuedEventLoop(std::move(queue)) {}
    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wide,
                                             LPARAM parameter);
    void wake() override;

    HWND wake_window_ = nullptr;
};

}  // namespace zelvarion::webview::win32
