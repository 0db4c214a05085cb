#include "shell/shell_bridge_host.h"

#include "platform/os.h"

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

void ShellBridgeHost::run_in_background(std::function<void()> task) {
    if (!commands_.submit(std::move(task))) os::fail_fast("failed to spawn thread");
}

void ShellBridgeHost::write_stderr_line(std::string_view line) {
    std::string whole(line);
    whole += '\n';
    os::write_stderr(whole);
}

}  // namespace zelvarion::shell
