// What a window does when the process that renders its pages ends (a crash, the memory limit):
// it says so on standard error and reloads its page, so the race screen comes back by itself.
// A web view whose process ends before it ever showed a page cannot start at all: that is the
// fatal start-up failure. A process that keeps ending is not restarted for ever.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "platform/webview.h"

namespace zelvarion::shell {

inline constexpr int MAX_RELOADS_IN_A_ROW = 5;
inline constexpr std::chrono::seconds RELOAD_WINDOW{60};

// What a window's web process did, as the watch keeps it for the window.
struct WebProcessRecord {
    bool showed_a_page = false;
    bool unresponsive_said = false;
    std::deque<std::chrono::steady_clock::time_point> recent_ends;
};

class WebProcessWatch {
  public:
    struct Ports {
        std::function<void(std::string_view)> write_stderr_line;
        std::function<void(webview::WindowId)> reload;
        std::function<void(std::string_view description)> fatal;  // does not return
        std::function<std::chrono::steady_clock::time_point()> now;
    };

    explicit WebProcessWatch(Ports ports) : ports_(std::move(ports)) {}

    // All on the event-loop thread, each with the record of the window it concerns.
    void page_committed(WebProcessRecord& seen);
    void web_process_ended(WebProcessRecord& seen, webview::WindowId window, std::string_view label,
                           webview::WebProcessEnd why);
    // Said once until the window commits its next document: the engine repeats it every few
    // seconds while a script runs long, and a busy page is not reloaded (its input would go).
    void web_process_unresponsive(WebProcessRecord& seen, std::string_view label);

  private:
    Ports ports_;
};

}  // namespace zelvarion::shell
