#include "shell/shell_bridge_host.h"

#include "bridge/texts.h"
#include "platform/os.h"
#include "shell/awaited_result.h"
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

void ShellBridgeHost::on_window_event(
    std::function<void(const webview::WindowHandle&, webview::WindowEvent&)> handle) {
    window_event_ = std::move(handle);
}

void ShellBridgeHost::file_drag_seen(bridge::WindowId window, webview::WindowEventKind step,
                                     std::vector<std::string> paths) {
    webview::Shell* shell = shell_.load();
    if (shell == nullptr || !window_event_) return;
    const auto label = shell->window_label(window.value);
    if (!label) return;
    webview::WindowEvent event{};
    event.kind = step;
    event.paths = std::move(paths);
    window_event_(webview::WindowHandle(loop_, window.value, *label), event);
}

bool ShellBridgeHost::evaluate_script(bridge::WindowId window, std::string script) {
    if (shell_.load() == nullptr) return false;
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

bool ShellBridgeHost::evaluate_script_and_wait(bridge::WindowId window, std::string script) {
    if (shell_.load() == nullptr) return false;
    auto ran = std::make_shared<AwaitedResult<bool>>();
    auto reporter = std::make_shared<ResultReporter<bool>>(ran, false);
    webview::WindowRequest request{webview::WindowRequest::Kind::EvaluateScript, std::move(script),
                                   [reporter](bool done) { reporter->report(done); }};
    reporter.reset();
    if (!loop_->request(window.value, std::move(request))) return false;
    return ran->wait();
}

std::expected<webview::WindowAnswer, std::string> ShellBridgeHost::call_on_loop(
    std::function<std::expected<webview::WindowAnswer, std::string>(webview::Shell&)> work) {
    webview::Shell* shell = shell_.load();
    if (shell == nullptr) return std::unexpected(std::string(bridge::WEBVIEW_NOT_FOUND));
    using Result = std::expected<webview::WindowAnswer, std::string>;
    auto result = std::make_shared<AwaitedResult<Result>>();
    auto reporter = std::make_shared<ResultReporter<Result>>(
        result, std::unexpected(std::string(bridge::WEBVIEW_NOT_FOUND)));
    const bool posted =
        loop_->post([shell, work = std::move(work), reporter] { reporter->report(work(*shell)); });
    reporter.reset();
    if (!posted) return std::unexpected(std::string(bridge::WEBVIEW_NOT_FOUND));
    return result->wait();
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

bool ShellBridgeHost::run_on_loop(std::function<void()> work) {
    if (shell_.load() == nullptr) return false;
    return loop_->post(std::move(work));
}

void ShellBridgeHost::run_in_background(std::function<void()> task) {
    if (!commands_.submit_waiting(std::move(task))) os::fail_fast("failed to spawn thread");
}

void ShellBridgeHost::run_quick(std::function<void()> task) {
    if (!commands_.submit_quick(std::move(task))) os::fail_fast("failed to spawn thread");
}

void ShellBridgeHost::run_reading(std::function<void()> task) {
    if (!commands_.submit_reading(std::move(task))) os::fail_fast("failed to spawn thread");
}

void ShellBridgeHost::release_unused_memory() {
    os::release_unused_memory();
}

void ShellBridgeHost::write_stderr_line(std::string_view line) {
    std::string whole(line);
    whole += '\n';
    os::write_stderr(whole);
}

}  // namespace zelvarion::shell
