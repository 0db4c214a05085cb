// Keeps a window that shows the timing server's pages in step with the server: a page of the
// server that cannot be reached, or a server that stops answering while its page is shown,
// sends the window back to the start page, whose own polling hands over again once the server
// answers. The shell never signals, restarts or waits for the server process.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/webview.h"

namespace zelvarion::shell {

inline constexpr std::chrono::milliseconds SERVER_CHECK_INTERVAL{2000};
inline constexpr int FAILED_CHECKS_BEFORE_START_PAGE = 2;

// A page of the timing server: http on port 8787 of localhost or 127.0.0.1.
bool is_timing_server_page(std::string_view url);

class ServerWatch {
  public:
    struct Ports {
        std::function<bool()> server_answers;  // the start-up probe; blocks up to 500 ms
        std::function<void(webview::WindowId)> show_start_page;
        std::function<void(std::string_view)> write_stderr_line;
        // Runs the checking loop on a worker of its own, never on the event loop.
        std::function<void(std::function<void()>)> start_worker;
        std::function<void(std::chrono::milliseconds)> sleep;
        // The offer to start the server again: told of each window sent back because the
        // server was lost, asked before each check whether it waits for probes, and told what
        // they found.
        std::function<void(webview::WindowId)> server_lost = {};
        std::function<bool()> restart_wants_checks = {};
        std::function<void(bool answered)> restart_checked = {};
    };

    explicit ServerWatch(Ports ports) : ports_(std::move(ports)) {}

    // Event-loop thread. A committed server page is watched from now on (the first one also
    // starts the checking worker); any other page is not.
    void page_committed(webview::WindowId window, std::string_view url);
    // Event-loop thread. True when the window goes to the start page instead of showing the
    // engine's error page: a server page that did not answer.
    bool load_failed(webview::WindowId window, std::string_view url,
                     const webview::LoadFailure& failure);
    void window_destroyed(webview::WindowId window);

    // One check of the worker: probes the server when a window is watched or the restart offer
    // waits; a window whose checks failed FAILED_CHECKS_BEFORE_START_PAGE times in a row goes to
    // the start page.
    void check_once();

  private:
    void check_forever();
    void lost(webview::WindowId window);

    Ports ports_;
    std::mutex mutex_;
    std::map<webview::WindowId, int> failed_checks_;  // the watched windows
    bool worker_started_ = false;
};

}  // namespace zelvarion::shell
