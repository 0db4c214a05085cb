#include "shell/server_watch.h"

#include <utility>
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
        // Whatever failed before, the window has moved on.
        unconfirmed_.erase(window);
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
    bool start_worker = false;
    {
        const std::lock_guard lock(mutex_);
        unconfirmed_[window] = Unconfirmed{
            .url = std::string(url), .description = failure.description, .serial = ++last_serial_};
        start_worker = !confirming_;
        confirming_ = true;
    }
    if (start_worker) ports_.start_worker([this] { confirm_failures(); });
    return true;
}

void ServerWatch::confirm_failures() {
    while (true) {
        std::vector<std::pair<webview::WindowId, std::uint64_t>> asked;
        {
            const std::lock_guard lock(mutex_);
            for (auto& [window, failure] : unconfirmed_) {
                if (failure.probing) continue;
                failure.probing = true;
                asked.emplace_back(window, failure.serial);
            }
            if (asked.empty()) {
                confirming_ = false;
                return;
            }
        }
        // Outside the lock, as the checks' probe.
        const bool answered = ports_.server_answers();
        std::vector<std::pair<webview::WindowId, Unconfirmed>> gone;
        {
            const std::lock_guard lock(mutex_);
            for (const auto& [window, serial] : asked) {
                const auto found = unconfirmed_.find(window);
                // A newer failure waits for a probe of its own; a new page needs none.
                if (found == unconfirmed_.end() || found->second.serial != serial) continue;
                if (!answered) {
                    gone.emplace_back(window, std::move(found->second));
                    failed_checks_.erase(window);
                }
                unconfirmed_.erase(found);
            }
        }
        for (const auto& [window, failure] : gone) {
            ports_.write_stderr_line(
                console_lines::server_page_not_reached(failure.url, failure.description));
            lost(window);
        }
    }
}

void ServerWatch::window_destroyed(webview::WindowId window) {
    const std::lock_guard lock(mutex_);
    failed_checks_.erase(window);
    unconfirmed_.erase(window);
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
                unconfirmed_.erase(at->first);  // sent back once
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
