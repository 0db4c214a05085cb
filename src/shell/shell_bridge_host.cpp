#include "shell/shell_bridge_host.h"

#include <condition_variable>
#include <mutex>
#include <optional>

#include "bridge/texts.h"
#include "platform/os.h"
#include "shell/detached_thread.h"

namespace zelvarion::shell {

void ShellBridgeHost::attach(webview::Shell& shell) {
    loop_ = shell.loop();
    shell_.store(&shell);
}

std::optional<std::string> ShellBridgeHost::window_url(bridge::WindowId window) {
    webview::Shell* shell = shell_.load();
    if (shell == nullptr) return std::nullopt;
    return shell->window_url(window.value);
}

std::optional<std::string> ShellBridgeHost::window_label(bridge::WindowId window) {
    webview::Shell* shell = shell_.load();
    if (shell == nullptr) return std::nullopt;
    return shell->window_label(window.value);
}

bool ShellBridgeHost::evaluate_script(bridge::WindowId window, std::string script) {
    if (shell_.load() == nullptr) return false;
    return loop_->request(window.value,
                          {webview::WindowRequest::Kind::EvaluateScript, std::move(script)});
}

namespace {

// The outcome of one evaluation, waited for by a worker. The event loop may drop a request
// without running it (it ends); the last owner of the callback then reports false.
class EvaluationOutcome {
  public:
    void set(bool ran) {
        const std::lock_guard lock(mutex_);
        if (!ran_) ran_ = ran;
        changed_.notify_all();
    }
    bool wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return ran_.has_value(); });
        return *ran_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<bool> ran_;
};

// Reports false when the last copy of the callback goes without having reported. Not
// copyable, so no temporary can report early.
class OutcomeReporter {
  public:
    explicit OutcomeReporter(std::shared_ptr<EvaluationOutcome> outcome)
        : outcome_(std::move(outcome)) {}
    OutcomeReporter(const OutcomeReporter&) = delete;
    OutcomeReporter& operator=(const OutcomeReporter&) = delete;
    ~OutcomeReporter() { outcome_->set(false); }
    void report(bool ran) { outcome_->set(ran); }

  private:
    std::shared_ptr<EvaluationOutcome> outcome_;
};

}  // namespace

bool ShellBridgeHost::evaluate_script_and_wait(bridge::WindowId window, std::string script) {
    if (shell_.load() == nullptr) return false;
    auto outcome = std::make_shared<EvaluationOutcome>();
    auto reporter = std::make_shared<OutcomeReporter>(outcome);
    webview::WindowRequest request{webview::WindowRequest::Kind::EvaluateScript, std::move(script),
                                   [reporter](bool ran) { reporter->report(ran); }};
    reporter.reset();
    if (!loop_->request(window.value, std::move(request))) return false;
    return outcome->wait();
}

namespace {

// The answer of one window operation, waited for by a worker. Work that the event loop drops
// unrun (it ends) answers that the window is gone.
class OperationOutcome {
  public:
    using Result = std::expected<webview::WindowAnswer, std::string>;
    void set(Result result) {
        const std::lock_guard lock(mutex_);
        if (!result_) result_ = std::move(result);
        changed_.notify_all();
    }
    Result wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return result_.has_value(); });
        return *result_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Result> result_;
};

struct OperationGuard {
    explicit OperationGuard(std::shared_ptr<OperationOutcome> outcome)
        : outcome(std::move(outcome)) {}
    OperationGuard(const OperationGuard&) = delete;
    OperationGuard& operator=(const OperationGuard&) = delete;
    ~OperationGuard() { outcome->set(std::unexpected(std::string(bridge::WEBVIEW_NOT_FOUND))); }
    std::shared_ptr<OperationOutcome> outcome;
};

}  // namespace

std::expected<webview::WindowAnswer, std::string> ShellBridgeHost::call_on_loop(
    std::function<std::expected<webview::WindowAnswer, std::string>(webview::Shell&)> work) {
    webview::Shell* shell = shell_.load();
    if (shell == nullptr) return std::unexpected(std::string(bridge::WEBVIEW_NOT_FOUND));
    auto outcome = std::make_shared<OperationOutcome>();
    auto guard = std::make_shared<OperationGuard>(outcome);
    const bool posted =
        loop_->post([shell, work = std::move(work), guard] { guard->outcome->set(work(*shell)); });
    guard.reset();
    if (!posted) return std::unexpected(std::string(bridge::WEBVIEW_NOT_FOUND));
    return outcome->wait();
}

std::expected<webview::WindowAnswer, std::string> ShellBridgeHost::manage_window(
    bridge::WindowId requester, const std::optional<std::string>& label,
    const webview::WindowOperation& operation) {
    return call_on_loop(
        [requester, label,
         operation](webview::Shell& shell) -> std::expected<webview::WindowAnswer, std::string> {
            std::optional<webview::WindowId> target = requester.value;
            if (label) {
                const auto found = shell.find_window(*label);
                target = found ? std::optional(found->id()) : std::nullopt;
            }
            if (!target || !shell.window_label(*target)) {
                return std::unexpected(std::string(bridge::WEBVIEW_NOT_FOUND));
            }
            return shell.manage_window(*target, operation);
        });
}

void ShellBridgeHost::run_on_own_thread(std::function<void()> work) {
    spawn_detached_thread(std::move(work));
}

void ShellBridgeHost::run_in_background(std::function<void()> task) {
    if (!commands_.submit(std::move(task))) os::fail_fast("failed to spawn thread");
}

void ShellBridgeHost::write_stderr_line(std::string_view line) {
    std::string whole(line);
    whole += '\n';
    os::write_stderr(whole);
}

}  // namespace zelvarion::shell
