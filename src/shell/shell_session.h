// One run of the window shell, from the configuration's windows to the last one closed: the
// object the window shell reports to and the host of the pages' bridge. It owns the shell, the
// bridge, the watches of the timing server and of the web process, the offer to start a lost
// server again, the download notices and what it keeps of each window (window_of_run.h).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/bridge.h"
#include "bridge/bridge_host.h"
#include "bridge/shell/page_processes.h"
#include "bridge/task_pool.h"
#include "console/console_log.h"
#include "console/start_notice.h"
#include "platform/webview.h"
#include "shell/download_notices.h"
#include "shell/new_window_links.h"
#include "shell/notice_slot.h"
#include "shell/server_restart.h"
#include "shell/server_watch.h"
#include "shell/web_process_watch.h"
#include "shell/window_of_run.h"

namespace zelvarion::shell {

class ShellSession final : public webview::ShellClient, public bridge::BridgeHost {
  public:
    // What the start-up hands on: this run's command-line arguments (program name excluded),
    // for a relaunch; the notice to show beside the main window once it is up, closed when the
    // window shows a page of the timing server; the console's log, for a launch of the server
    // from the window.
    struct Start {
        std::vector<std::string> arguments;
        std::optional<StartNotice> notice;
        ConsoleLog log;
    };

    // Makes the bridge and then the window shell, reporting here; a shell that cannot be made
    // ends the process through the fatal path. The pages' modules come after the shell, so
    // that nothing more is built for a shell that cannot be; no page calls them before a window
    // exists.
    explicit ShellSession(Start start);
    ShellSession(const ShellSession&) = delete;
    ShellSession& operator=(const ShellSession&) = delete;

    // Makes the configuration's windows, runs the event loop until the last is gone and shuts
    // down: the processes pages started end, the last console line is written and the process
    // exits with code 0. The session is never destroyed, so the workers still running then
    // (a probe of the timing server, a launch, a question) never reach freed memory.
    [[noreturn]] void run();

    // --- What the window shell reports; event-loop thread. ---
    void on_window_event(const webview::WindowHandle& window, webview::WindowEvent& event) override;
    void on_page_committed(const webview::WindowHandle& window, std::string_view url) override;
    bool on_load_failed(const webview::WindowHandle& window, std::string_view url,
                        const webview::LoadFailure& failure) override;
    void on_web_process_ended(const webview::WindowHandle& window,
                              webview::WebProcessEnd why) override;
    void on_web_process_unresponsive(const webview::WindowHandle& window) override;
    void on_page_message(const webview::WindowHandle& window, webview::PostedText text) override;
    void on_download_ended(const webview::WindowHandle& window,
                           const downloads::DownloadOutcome& outcome) override;
    void on_notice_button() override;
    void on_new_window_requested(const webview::WindowHandle& window, std::string_view url,
                                 bool user_gesture) override;
    std::optional<webview::BrowserAction> on_browser_input(
        const webview::WindowHandle& window, const webview::BrowserInput& input) override;
    std::string injected_script(const webview::WindowHandle& window,
                                const config::WindowRecord& record) override;

    // --- What the bridge asks of its host (shell_bridge_host.cpp). ---
    std::optional<std::string> window_url(bridge::WindowId window) override;
    std::optional<std::string> window_label(bridge::WindowId window) override;
    // A drag step a page reported on its window's behalf is the window's own event.
    void file_drag_seen(bridge::WindowId window, webview::WindowEventKind step,
                        std::vector<std::string> paths) override;
    bool evaluate_script(bridge::WindowId window, std::string script) override;
    bool evaluate_script_and_wait(bridge::WindowId window, std::string script) override;
    std::expected<webview::WindowAnswer, std::string> manage_window(
        bridge::WindowId requester, const std::optional<std::string>& label,
        const webview::WindowOperation& operation) override;
    bool run_on_loop(std::function<void()> work) override;
    void run_on_own_thread(std::function<void()> work) override;
    void run_in_background(std::function<void()> task) override;
    void run_quick(std::function<void()> task) override;
    void run_reading(std::function<void()> task) override;
    void release_unused_memory() override;
    void write_stderr_line(std::string_view line) override;

  private:
    using LoopWork = std::function<std::expected<webview::WindowAnswer, std::string>()>;

    // A script this large leaves memory behind that is worth giving back.
    static constexpr std::size_t LARGE_SCRIPT = std::size_t{1} << 20U;

    // What the pieces the session owns ask of the window shell and the system.
    DownloadNotices::Ports download_ports();
    ServerRestart::Ports restart_ports();
    ServerWatch::Ports server_watch_ports();
    WebProcessWatch::Ports web_process_ports();
    void set_modules();
    // A window a page asked for, made on the event loop as the configuration's are.
    std::expected<void, std::string> make_page_window(config::WindowRecord record);
    // Tells every window but the one leaving the labels of the windows that stay.
    void announce_windows(std::optional<std::string_view> leaving);
    // From a worker only: runs the work on the event loop and waits for its result; when the
    // loop ends first, the window counts as gone.
    std::expected<webview::WindowAnswer, std::string> call_on_loop(LoopWork work);

    Start start_;
    // The bridge's view of this session, for the bridge and its modules, which share their host
    // with their workers. It owns nothing: the session outlives them all.
    std::shared_ptr<bridge::BridgeHost> as_host_;
    std::unique_ptr<bridge::Bridge> bridge_;
    std::unique_ptr<webview::Shell> shell_;
    const std::shared_ptr<webview::EventLoop> loop_;
    bridge::TaskPool commands_;
    const std::shared_ptr<bridge::PageProcesses> page_processes_ =
        std::make_shared<bridge::PageProcesses>();
    // Who shows the window's one notice now, and gets its button.
    NoticeSlot notice_;
    DownloadNotices download_notices_;
    ServerRestart server_restart_;
    ServerWatch server_watch_;
    WebProcessWatch web_process_watch_;
    // The programs and links module Shell allows; its open pattern also decides new-window links.
    const bridge::ShellScope shell_scope_;
    const NewWindowLinks new_window_links_;
    WindowsOfRun windows_;
};

}  // namespace zelvarion::shell
