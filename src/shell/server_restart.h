// The offer to start a lost timing server again, with one click in a notice beside the window.
// When a window went back to the start page because the server was lost and nobody has answered
// for SILENCE_BEFORE_OFFER, the notice offers the start-up's own launch; one launch at a time,
// and only when asked: the shell never restarts the server by itself, and a server that
// answers is never touched (the launch probes first). Notices about the server (the start-up's
// and the offer) close once a page of the server is shown. The notice slot says whether the
// open notice is one of those.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "platform/webview.h"
#include "server/server_start.h"
#include "shell/notice_slot.h"

namespace zelvarion::shell {

inline constexpr std::chrono::seconds SILENCE_BEFORE_OFFER{5};

class ServerRestart {
  public:
    using Clock = std::chrono::steady_clock;
    struct Ports {
        // Event-loop thread: the notice beside the window, with the button; its message anew;
        // closed.
        std::function<void(webview::WindowId, const std::string& title, const std::string& message,
                           const std::string& button)>
            show_notice;
        std::function<void(const std::string&)> set_notice_message;
        std::function<void()> close_notice;
        // The start-up's own probe, launch and wait; blocks up to the whole wait.
        std::function<ServerStartOutcome()> launch;
        std::function<void(std::function<void()>)> start_worker;
        std::function<void(std::function<void()>)> post_to_loop;
        std::function<Clock::time_point()> now;
    };

    // slot: the window's notice, shared with the other notices; it outlives this.
    ServerRestart(Ports ports, NoticeSlot& slot);

    // Any thread. The window went back to the start page because the server was lost.
    void server_lost(webview::WindowId window);
    // Any thread. Whether a probe is wanted: a loss is waiting for its offer.
    bool wants_checks();
    // Any thread. What a probe found while a loss waits; posts the offer when nobody answered
    // for SILENCE_BEFORE_OFFER.
    void checked(bool answered);

    // Event-loop thread. A page of the server is shown: the server is back.
    void server_page_shown();
    void window_destroyed(webview::WindowId window);
    // Event-loop thread. The offer's button: a launch on a worker, unless one is under way.
    void launch_clicked();

  private:
    enum class Phase { Idle, Lost, Offered };
    void offer(webview::WindowId window, int loss);
    void launched(NoticeSlot::Turn offer, const ServerStartOutcome& outcome);

    Ports ports_;
    std::mutex mutex_;
    Phase phase_ = Phase::Idle;
    int loss_ = 0;  // counts losses, so that an offer posted for an earlier one is dropped
    webview::WindowId lost_window_ = 0;
    std::optional<Clock::time_point> silent_since_;
    // Event-loop thread only.
    NoticeSlot& slot_;
    NoticeSlot::Turn offer_ = 0;  // the offer's showing, so a launch tells its own notice
    bool launching_ = false;
};

}  // namespace zelvarion::shell
