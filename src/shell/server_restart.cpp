#include "shell/server_restart.h"

#include "console/restart_notice.h"

namespace zelvarion::shell {

ServerRestart::ServerRestart(Ports ports, NoticeSlot& slot)
    : ports_(std::move(ports)), slot_(slot) {}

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
    offer_ = slot_.show(NoticeSlot::Holder::RestartOffer);
    ports_.show_notice(window, std::string(restart_notice::TITLE),
                       std::string(restart_notice::OFFER), std::string(restart_notice::BUTTON));
}

void ServerRestart::server_page_shown() {
    {
        const std::lock_guard lock(mutex_);
        phase_ = Phase::Idle;
        silent_since_.reset();
    }
    const NoticeSlot::Holder holder = slot_.holder();
    if (holder != NoticeSlot::Holder::StartNotice && holder != NoticeSlot::Holder::RestartOffer)
        return;
    slot_.close();
    ports_.close_notice();
}

void ServerRestart::window_destroyed(webview::WindowId window) {
    const std::lock_guard lock(mutex_);
    if (phase_ != Phase::Idle && lost_window_ == window) phase_ = Phase::Idle;
}

void ServerRestart::launch_clicked() {
    // A click the notice reported before it closed; and one launch at a time.
    if (!slot_.is_open(offer_) || launching_) return;
    launching_ = true;
    ports_.set_notice_message(std::string(restart_notice::STARTING));
    ports_.start_worker([this, offer = offer_] {
        const ServerStartOutcome outcome = ports_.launch();
        ports_.post_to_loop([this, offer, outcome] { launched(offer, outcome); });
    });
}

void ServerRestart::launched(NoticeSlot::Turn offer, const ServerStartOutcome& outcome) {
    launching_ = false;
    // The notice it was asked from has gone meanwhile (the server's page came back, another
    // notice took its place).
    if (!slot_.is_open(offer)) return;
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
