#include "shell/server_restart.h"

#include "console/restart_notice.h"

namespace zelvarion::shell {

ServerRestart::ServerRestart(Ports ports, bool start_notice_open)
    : ports_(std::move(ports)), notice_open_(start_notice_open) {}

void ServerRestart::server_lost(webview::WindowId window) {
    const std::lock_guard lock(mutex_);
    if (phase_ != Phase::Idle) return;  // one offer, for the first window lost
    phase_ = Phase::Lost;
    ++loss_;
    lost_window_ = window;
    silent_since_ = ports_.now();
}

bool ServerRestart::wants_checks() {
    const std::lock_guard lock(mutex_);
    return phase_ == Phase::Lost;
}

void ServerRestart::checked(bool answered) {
    webview::WindowId window = 0;
    int loss = 0;
    {
        const std::lock_guard lock(mutex_);
        if (phase_ != Phase::Lost) return;
        const auto now = ports_.now();
        if (answered) {
            // The start page hands over by itself; should the server fall silent again before
            // that, the silence counts from then.
            silent_since_.reset();
            return;
        }
        if (!silent_since_) silent_since_ = now;
        if (now - *silent_since_ < SILENCE_BEFORE_OFFER) return;
        phase_ = Phase::Offered;
        window = lost_window_;
        loss = loss_;
    }
    ports_.post_to_loop([this, window, loss] { offer(window, loss); });
}

void ServerRestart::offer(webview::WindowId window, int loss) {
    {
        const std::lock_guard lock(mutex_);
        // The server's page came back (or its window went) after the offer was posted.
        if (phase_ != Phase::Offered || loss != loss_) return;
    }
    notice_open_ = true;
    ++notice_;
    ports_.show_notice(window, std::string(restart_notice::TITLE),
                       std::string(restart_notice::OFFER), std::string(restart_notice::BUTTON));
}

void ServerRestart::server_page_shown() {
    {
        const std::lock_guard lock(mutex_);
        phase_ = Phase::Idle;
        silent_since_.reset();
    }
    if (!notice_open_) return;
    notice_open_ = false;
    ++notice_;
    ports_.close_notice();
}

void ServerRestart::window_destroyed(webview::WindowId window) {
    const std::lock_guard lock(mutex_);
    if (phase_ != Phase::Idle && lost_window_ == window) phase_ = Phase::Idle;
}

void ServerRestart::notice_replaced() {
    notice_open_ = false;
    ++notice_;
}

void ServerRestart::launch_clicked() {
    // A click the notice reported before it closed; and one launch at a time.
    if (!notice_open_ || launching_) return;
    launching_ = true;
    ports_.set_notice_message(std::string(restart_notice::STARTING));
    ports_.start_worker([this, notice = notice_] {
        const ServerStartOutcome outcome = ports_.launch();
        ports_.post_to_loop([this, notice, outcome] { launched(notice, outcome); });
    });
}

void ServerRestart::launched(int notice, const ServerStartOutcome& outcome) {
    launching_ = false;
    // The notice it was asked from has closed meanwhile (the server's page came back).
    if (!notice_open_ || notice != notice_) return;
    switch (outcome.kind) {
        case ServerStartOutcome::Kind::AlreadyRunning:
            ports_.set_notice_message(std::string(restart_notice::ALREADY_RUNNING));
            break;
        case ServerStartOutcome::Kind::Started:
            ports_.set_notice_message(std::string(restart_notice::STARTED));
            break;
        case ServerStartOutcome::Kind::NotAnswering:
            ports_.set_notice_message(
                restart_notice::not_answering(outcome.failure_line.value_or("")));
            break;
    }
}

}  // namespace zelvarion::shell
