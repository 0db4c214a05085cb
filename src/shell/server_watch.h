// Keeps a window that shows the timing server's pages in step with the server: a page of the
// server that cannot be reached while the server does not answer either, or a server that stops
// answering while its page is shown, sends the window back to the start page, whose own polling
// hands over again once the server answers. A failed load alone proves nothing: an engine also
// reports the navigation that became a download, or one it dropped, as not reached. The shell
// never signals, restarts or waits for the server process.
#pragma once

#include <chrono>
#include <cstdint>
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
        // Workers of the watch's own, never the event loop: the checking loop, and the probe
        // that confirms a failed load.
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
    // Event-loop thread. A server page that was not reached is confirmed by a probe on a worker:
    // the window goes to the start page only when the server does not answer, and stays where
    // it is, with nothing written, when it does. True for such a page, whose engine error page
    // is not wanted either way.
    bool load_failed(webview::WindowId window, std::string_view url,
                     const webview::LoadFailure& failure);
    void window_destroyed(webview::WindowId window);

    // One check of the worker: probes the server when a window is watched or the restart offer
    // waits; a window whose checks failed FAILED_CHECKS_BEFORE_START_PAGE times in a row goes to
    // the start page.
    void check_once();

  private:
    // A failed load that waits for its probe; a newer failure or page of the window replaces it.
    struct Unconfirmed {
        std::string url;
        std::string description;
        std::uint64_t serial = 0;
        bool probing = false;
    };

    void check_forever();
    void confirm_failures();
    void lost(webview::WindowId window);

    Ports ports_;
    std::mutex mutex_;
    std::map<webview::WindowId, int> failed_checks_;  // the watched windows
    std::map<webview::WindowId, Unconfirmed> unconfirmed_;
    std::uint64_t last_serial_ = 0;
    bool worker_started_ = false;
    bool confirming_ = false;  // a worker probes for unconfirmed_
};

}  // namespace zelvarion::shell
