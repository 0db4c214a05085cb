#include "shell/server_watch.h"

#include <vector>

#include "bridge/url_origin.h"
#include "console/console_lines.h"
#include "server/server_constants.h"

namespace zelvarion::shell {

bool is_timing_server_page(std::string_view url) {
    const auto origin = bridge::parse_origin(url);
    return origin && origin->scheme == "http" && origin->port == SERVER_PORT &&
           (origin->host == "localhost" || origin->host == SERVER_HOST);
}

void ServerWatch::page_committed(webview::WindowId window, std::string_view url) {
    bool start_worker = false;
    {
        const std::lock_guard lock(mutex_);
        if (!is_timing_server_page(url)) {
            failed_checks_.erase(window);
            return;
        }
        failed_checks_[window] = 0;
        start_worker = !worker_started_;
        worker_started_ = true;
    }
    if (start_worker) ports_.start_worker([this] { check_forever(); });
}

bool ServerWatch::load_failed(webview::WindowId window, std::string_view url,
                              const webview::LoadFailure& failure) {
    if (failure.kind != webview::LoadFailure::Kind::NotReached || !is_timing_server_page(url)) {
        return false;
    }
    {
        const std::lock_guard lock(mutex_);
        failed_checks_.erase(window);
    }
    ports_.write_stderr_line(console_lines::server_page_not_reached(url, failure.description));
    lost(window);
    return true;
}

void ServerWatch::window_destroyed(webview::WindowId window) {
    const std::lock_guard lock(mutex_);
    failed_checks_.erase(window);
}

void ServerWatch::lost(webview::WindowId window) {
    ports_.show_start_page(window);
    if (ports_.server_lost) ports_.server_lost(window);
}

void ServerWatch::check_once() {
    bool watching = false;
    {
        const std::lock_guard lock(mutex_);
        watching = !failed_checks_.empty();
    }
    const bool offering = ports_.restart_wants_checks && ports_.restart_wants_checks();
    if (!watching && !offering) return;
    // Outside the lock: the probe may take its whole 500 ms.
    const bool answered = ports_.server_answers();
    if (offering) ports_.restart_checked(answered);
    std::vector<webview::WindowId> gone;
    {
        const std::lock_guard lock(mutex_);
        for (auto at = failed_checks_.begin(); at != failed_checks_.end();) {
            at->second = answered ? 0 : at->second + 1;
            if (at->second >= FAILED_CHECKS_BEFORE_START_PAGE) {
                gone.push_back(at->first);
                at = failed_checks_.erase(at);
            } else {
                ++at;
            }
        }
    }
    for (const webview::WindowId window : gone) {
        ports_.write_stderr_line(
            console_lines::server_stopped_answering(FAILED_CHECKS_BEFORE_START_PAGE));
        lost(window);
    }
}

void ServerWatch::check_forever() {
    while (true) {
        ports_.sleep(SERVER_CHECK_INTERVAL);
        check_once();
    }
}

}  // namespace zelvarion::shell
