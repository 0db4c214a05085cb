// The session as the bridge's host: the windows' live state, scripts and window operations on
// the event loop, and the threads the bridge's commands run on.
#include "bridge/texts.h"
#include "platform/os.h"
#include "shell/awaited_result.h"
#include "shell/detached_thread.h"
#include "shell/shell_session.h"

namespace zelvarion::shell {

std::optional<std::string> ShellSession::window_url(bridge::WindowId window) {
    return shell_->window_url(window.value);
}

std::optional<std::string> ShellSession::window_label(bridge::WindowId window) {
    return shell_->window_label(window.value);
}

void ShellSession::file_drag_seen(bridge::WindowId window, webview::WindowEventKind step,
                                  std::vector<std::string> paths) {
    const auto label = shell_->window_label(window.value);
    if (!label) return;
    webview::WindowEvent event{};
    event.kind = step;
    event.paths = std::move(paths);
    on_window_event(webview::WindowHandle(loop_, window.value, *label), event);
}

bool ShellSession::evaluate_script(bridge::WindowId window, std::string script) {
    const bool large = script.size() >= LARGE_SCRIPT;
    const bool queued = loop_->request(
        window.value, {webview::WindowRequest::Kind::EvaluateScript, std::move(script)});
    if (queued && large) {
        // Once the loop has handed the script to the engine and freed it, what the allocator
        // keeps of it goes back to the system (on a worker: that takes a while).
        loop_->post([] { spawn_detached_thread([] { os::release_unused_memory(); }); });
    }
    return queued;
}

bool ShellSession::evaluate_script_and_wait(bridge::WindowId window, std::string script) {
    auto ran = std::make_shared<AwaitedResult<bool>>();
    auto reporter = std::make_shared<ResultReporter<bool>>(ran, false);
    webview::WindowRequest request{webview::WindowRequest::Kind::EvaluateScript, std::move(script),
                                   [reporter](bool done) { reporter->report(done); }};
    reporter.reset();
    if (!loop_->request(window.value, std::move(request))) return false;
    return ran->wait();
}

std::expected<webview::WindowAnswer, std::string> ShellSession::call_on_loop(LoopWork work) {
    using Result = std::expected<webview::WindowAnswer, std::string>;
    auto result = std::make_shared<AwaitedResult<Result>>();
    auto reporter = std::make_shared<ResultReporter<Result>>(
        result, std::unexpected(std::string(bridge::WEBVIEW_NOT_FOUND)));
    const bool posted =
        loop_->post([work = std::move(work), reporter] { reporter->report(work()); });
    reporter.reset();
    if (!posted) return std::unexpected(std::string(bridge::WEBVIEW_NOT_FOUND));
    return result->wait();
}

std::expected<webview::WindowAnswer, std::string> ShellSession::manage_window(
    bridge::WindowId requester, const std::optional<std::string>& label,
    const webview::WindowOperation& operation) {
    return call_on_loop(
        [this, requester, label, operation]() -> std::expected<webview::WindowAnswer, std::string> {
            std::optional<webview::WindowId> target = requester.value;
            if (label) {
                const auto found = shell_->find_window(*label);
                target = found ? std::optional(found->id()) : std::nullopt;
            }
            if (!target || !shell_->window_label(*target)) {
                return std::unexpected(std::string(bridge::WEBVIEW_NOT_FOUND));
            }
            return shell_->manage_window(*target, operation);
        });
}

void ShellSession::run_on_own_thread(std::function<void()> work) {
    spawn_detached_thread(std::move(work));
}

bool ShellSession::run_on_loop(std::function<void()> work) {
    return loop_->post(std::move(work));
}

void ShellSession::run_in_background(std::function<void()> task) {
    if (!commands_.submit_waiting(std::move(task))) os::fail_fast("failed to spawn thread");
}

void ShellSession::run_quick(std::function<void()> task) {
    if (!commands_.submit_quick(std::move(task))) os::fail_fast("failed to spawn thread");
}

void ShellSession::run_reading(std::function<void()> task) {
    if (!commands_.submit_reading(std::move(task))) os::fail_fast("failed to spawn thread");
}

void ShellSession::release_unused_memory() {
    os::release_unused_memory();
}

void ShellSession::write_stderr_line(std::string_view line) {
    std::string whole(line);
    whole += '\n';
    os::write_stderr(whole);
}

}  // namespace zelvarion::shell
