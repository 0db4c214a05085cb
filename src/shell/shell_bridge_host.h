// The bridge's view of the window shell.
#pragma once

#include <atomic>

#include "bridge/bridge_host.h"
#include "bridge/task_pool.h"
#include "platform/webview.h"

namespace zelvarion::shell {

class ShellBridgeHost final : public bridge::BridgeHost {
  public:
    // The shell is attached once it exists; the bridge is made before it, since the shell
    // asks the bridge for the script of its first window.
    void attach(webview::Shell& shell);
    // What a window event does, for the events a page reports on the window's behalf.
    void on_window_event(
        std::function<void(const webview::WindowHandle&, webview::WindowEvent&)> handle);

    std::optional<std::string> window_url(bridge::WindowId window) override;
    std::optional<std::string> window_label(bridge::WindowId window) override;
    void file_drag_seen(bridge::WindowId window, webview::WindowEventKind step,
                        std::vector<std::string> paths) override;
    bool evaluate_script(bridge::WindowId window, std::string script) override;
    bool evaluate_script_and_wait(bridge::WindowId window, std::string script) override;
    std::expected<webview::WindowAnswer, std::string> manage_window(
        bridge::WindowId requester, const std::optional<std::string>& label,
        const webview::WindowOperation& operation) override;
    void run_on_own_thread(std::function<void()> work) override;
    bool run_on_loop(std::function<void()> work) override;

    // From a worker only: runs the work on the event loop and waits for its result; when the
    // loop ends first, the window counts as gone.
    std::expected<webview::WindowAnswer, std::string> call_on_loop(
        std::function<std::expected<webview::WindowAnswer, std::string>(webview::Shell&)> work);
    void run_in_background(std::function<void()> task) override;
    void run_quick(std::function<void()> task) override;
    void run_reading(std::function<void()> task) override;
    void release_unused_memory() override;
    void write_stderr_line(std::string_view line) override;

  private:
    // A script this large leaves memory behind that is worth giving back.
    static constexpr std::size_t LARGE_SCRIPT = std::size_t{1} << 20U;

    std::atomic<webview::Shell*> shell_{nullptr};
    std::shared_ptr<webview::EventLoop> loop_;  // set once in attach, before any worker exists
    bridge::TaskPool commands_;
    std::function<void(const webview::WindowHandle&, webview::WindowEvent&)> window_event_;
};

}  // namespace zelvarion::shell
