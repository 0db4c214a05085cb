#include "shell/shell_session.h"

#include <thread>

#include "bridge/answer_script.h"
#include "bridge/page_scripts.h"
#include "bridge/shell/shell_module.h"
#include "bridge/texts.h"
#include "bridge/window/process_module.h"
#include "bridge/window/window_module.h"
#include "config/app_config.h"
#include "config/app_origin.h"
#include "config/embedded_pages.h"
#include "config/page_source.h"
#include "console/console_lines.h"
#include "console/notice_texts.h"
#include "console/runtime_missing_notice.h"
#include "platform/os.h"
#include "server/probe.h"
#include "server/server_start.h"
#include "shell/assembly.h"
#include "shell/autoplay_origins.h"
#include "shell/detached_thread.h"
#include "shell/hooks.h"

namespace zelvarion::shell {
namespace {

// The version of the window-shell platform that pages may ask for.
inline constexpr std::string_view PLATFORM_VERSION = "1.8.3";

[[noreturn]] void fatal(std::string_view description) {
    os::fail_fast(std::string(console_lines::fatal_start_prefix) + std::string(description));
}

std::optional<webview::ServedPage> serve_embedded_page(std::string_view path) {
    const auto page = config::find_embedded_page(config::page_key_for_path(path));
    if (!page) return std::nullopt;
    auto body = config::decode_page(*page);
    if (!body) return std::nullopt;
    return webview::ServedPage{std::move(*body), std::string(page->media_type)};
}

std::unique_ptr<bridge::Bridge> made_bridge(std::shared_ptr<bridge::BridgeHost> host) {
    const config::AppConfig& app = config::app_config();
    bridge::BridgeSettings settings{
        .identity = {.product_name = std::string(app.identity.product_name),
                     .version = config::to_text(app.identity.version),
                     .platform_version = std::string(PLATFORM_VERSION)},
        .app_origin = config::app_origin(),
    };
    auto made = bridge::Bridge::create(std::move(host), std::move(settings), os::random_bytes);
    // Without an invoke key no page could be trusted; this is the one fatal bridge failure.
    if (!made) os::fail_fast(made.error());
    return std::move(*made);
}

std::unique_ptr<webview::Shell> made_shell(webview::ShellClient& client) {
    const config::AppConfig& app = config::app_config();
    webview::ShellSettings settings{
        .app_scheme = std::string(config::APP_ORIGIN_SCHEME),
        .data_folder_name = std::string(app.webview.data_folder_name),
        .browser_arguments = config::browser_arguments(app),
        .default_icon_png = app.window_icon_png,
        .runtime_missing = {std::string(RUNTIME_MISSING_TITLE),
                            std::string(RUNTIME_MISSING_MESSAGE)},
        .notice_close_button = std::string(notice_texts::CLOSE_BUTTON),
        .pages = serve_embedded_page,
        .link_watch_script = std::string(bridge::link_watch_script()),
        .autoplay = {.origins = autoplay_origins(), .includes = may_autoplay},
        .join_scripts = bridge::joined_scripts,
    };
    auto shell = webview::Shell::create(std::move(settings), client);
    if (!shell) fatal(shell.error());
    return std::move(*shell);
}

// The programs and links module Shell allows, built once from the configuration.
bridge::ShellScope make_shell_scope() {
    const config::AppConfig& app = config::app_config();
    // Compiled-in and checked by the tests; compiled with the first link opened.
    bridge::ShellScope scope{
        .programs = {},
        .sidecars = {},
        .open_pattern = bridge::OpenPattern::deferred(std::string(app.open_pattern))};
    for (const config::ProgramScope& program : app.programs) {
        scope.programs.push_back({std::string(program.name), std::string(program.program)});
    }
    for (const std::string_view sidecar : app.sidecars) scope.sidecars.emplace_back(sidecar);
    return scope;
}

std::chrono::steady_clock::time_point now() {
    return std::chrono::steady_clock::now();
}

}  // namespace

ShellSession::ShellSession(Start start)
    : start_(std::move(start)),
      as_host_(std::shared_ptr<void>(), static_cast<bridge::BridgeHost*>(this)),
      bridge_(made_bridge(as_host_)),
      shell_(made_shell(*this)),
      loop_(shell_->loop()),
      download_notices_(download_ports(), notice_),
      server_restart_(restart_ports(), notice_),
      server_watch_(server_watch_ports()),
      web_process_watch_(web_process_ports()),
      shell_scope_(make_shell_scope()),
      new_window_links_(shell_scope_.open_pattern,
                        {.open_with_default = webview::open_with_default_handler,
                         .start_worker = spawn_detached_thread}) {
    set_modules();
}

DownloadNotices::Ports ShellSession::download_ports() {
    return {
        .show_notice =
            [this](webview::WindowId window, const std::string& title, const std::string& message,
                   const std::optional<std::string>& button, const webview::NoticeLook& look) {
                shell_->show_notice(window, title, message, button, look);
            },
        .set_notice_message =
            [this](const std::string& message) { shell_->set_notice_message(message); },
        .open_folder = webview::open_folder,
    };
}

ServerRestart::Ports ShellSession::restart_ports() {
    return {
        .show_notice =
            [this](webview::WindowId window, const std::string& title, const std::string& message,
                   const std::string& button) {
                shell_->show_notice(window, title, message, button, webview::NoticeLook{});
            },
        .set_notice_message =
            [this](const std::string& message) { shell_->set_notice_message(message); },
        .close_notice = [this] { shell_->close_notice(); },
        // The start-up's own probe, launch and wait, with its console lines.
        .launch =
            [log = start_.log] { return get_server_answering(log, ServerStartSteps::system()); },
        .start_worker = spawn_detached_thread,
        .post_to_loop = [this](std::function<void()> work) { loop_->post(std::move(work)); },
        .now = now,
    };
}

ServerWatch::Ports ShellSession::server_watch_ports() {
    return {
        .server_answers = is_server_running,
        .show_start_page =
            [this](webview::WindowId window) {
                loop_->request(window,
                               {webview::WindowRequest::Kind::Load, config::app_origin_root()});
            },
        .write_stderr_line = [this](std::string_view line) { write_stderr_line(line); },
        .start_worker = spawn_detached_thread,
        .sleep = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); },
        .server_lost = [this](webview::WindowId window) { server_restart_.server_lost(window); },
        .restart_wants_checks = [this] { return server_restart_.wants_checks(); },
        .restart_checked = [this](bool answered) { server_restart_.checked(answered); },
    };
}

WebProcessWatch::Ports ShellSession::web_process_ports() {
    return {
        .write_stderr_line = [this](std::string_view line) { write_stderr_line(line); },
        .reload =
            [this](webview::WindowId window) {
                loop_->request(window, {webview::WindowRequest::Kind::Reload, {}});
            },
        .fatal = [](std::string_view description) { fatal(description); },
        .now = now,
    };
}

void ShellSession::set_modules() {
    bridge::ShellSystem system = bridge::ShellSystem::native(webview::open_with_default_handler);
    system.open_with_program = webview::open_with_named_program;
    bridge_->set_module_reader("Shell",
                               bridge::shell_module_reader(bridge::ShellModule::create(
                                   as_host_, shell_scope_, page_processes_, std::move(system))));
    bridge_->set_module_reader(
        "Window", bridge::window_module_reader(as_host_, [this](config::WindowRecord record) {
            return make_page_window(std::move(record));
        }));
    bridge_->set_module_reader(
        "Process",
        bridge::process_module_reader(bridge::ProcessSystem{
            .end_page_processes = [processes = page_processes_] { processes->end_all(); },
            .executable_path = os::executable_path,
            .arguments = start_.arguments,
            .start_again = os::spawn_successor,
            .write_stderr_line = [this](std::string_view line) { write_stderr_line(line); },
            .end_process = [](std::int32_t code) { os::exit_now(code); },
        }));
}

void ShellSession::run() {
    const config::AppConfig& app = config::app_config();
    for (const config::WindowRecord& record : app.windows) {
        auto window = shell_->create_window(record, config::window_start_address(record.url));
        if (!window) fatal(window.error());
    }
    startup_hook(*shell_);
    if (start_.notice && !app.windows.empty()) {
        if (const auto main = shell_->find_window(app.windows.front().label)) {
            notice_.show(NoticeSlot::Holder::StartNotice);
            shell_->show_notice(main->id(), start_.notice->title, start_.notice->message,
                                std::nullopt, webview::NoticeLook{});
        }
    }
    shell_->run();
    shut_down(start_.log, *page_processes_);
}

// Every window learns the new list of labels, and listening windows hear
// "kovra://window-created".
std::expected<void, std::string> ShellSession::make_page_window(config::WindowRecord record) {
    auto made = call_on_loop([this, record]() -> std::expected<webview::WindowAnswer, std::string> {
        if (shell_->find_window(record.label)) {
            return std::unexpected(bridge::window_label_taken(record.label));
        }
        auto window = shell_->create_window(record, config::window_start_address(record.url));
        if (!window) return std::unexpected(window.error());
        announce_windows(std::nullopt);
        bridge_->emit_event("kovra://window-created", std::nullopt,
                            bridge::Json{{"label", record.label}});
        return std::monostate{};
    });
    if (!made) return std::unexpected(made.error());
    return {};
}

void ShellSession::announce_windows(std::optional<std::string_view> leaving) {
    std::vector<std::string> labels = shell_->window_labels();
    if (leaving) std::erase(labels, *leaving);
    const std::string script = bridge::window_list_script(labels);
    for (const std::string& label : labels) {
        if (const auto window = shell_->find_window(label)) {
            evaluate_script(bridge::WindowId{window->id()}, script);
        }
    }
}

void ShellSession::on_window_event(const webview::WindowHandle& window,
                                   webview::WindowEvent& event) {
    window_event_hook(window, event);
    if (windows_.of(window.id()).geometry.changes_anything(event)) {
        const PageEvent page_event = page_event_for(event);
        bridge_->emit_event(page_event.name, window.label(), page_event.payload);
    }
    if (event.kind == webview::WindowEventKind::Destroyed) {
        announce_windows(window.label());
        windows_.drop(window.id());
        // What others keep of the window: the bridge its documents and listeners, the server
        // watch (shared with its worker) whether it is watched, the offer whether it was lost.
        bridge_->on_window_destroyed(bridge::WindowId{window.id()});
        server_watch_.window_destroyed(window.id());
        server_restart_.window_destroyed(window.id());
    }
}

void ShellSession::on_page_committed(const webview::WindowHandle& window, std::string_view url) {
    bridge_->on_document_committed(bridge::WindowId{window.id()}, url);
    web_process_watch_.page_committed(windows_.of(window.id()).web_process);
    server_watch_.page_committed(window.id(), url);
    // The timing server answers after all: what a notice said is over.
    if (is_timing_server_page(url)) server_restart_.server_page_shown();
}

bool ShellSession::on_load_failed(const webview::WindowHandle& window, std::string_view url,
                                  const webview::LoadFailure& failure) {
    return server_watch_.load_failed(window.id(), url, failure);
}

void ShellSession::on_web_process_ended(const webview::WindowHandle& window,
                                        webview::WebProcessEnd why) {
    web_process_watch_.web_process_ended(windows_.of(window.id()).web_process, window.id(),
                                         window.label(), why);
}

void ShellSession::on_web_process_unresponsive(const webview::WindowHandle& window) {
    web_process_watch_.web_process_unresponsive(windows_.of(window.id()).web_process,
                                                window.label());
}

void ShellSession::on_page_message(const webview::WindowHandle& window, webview::PostedText text) {
    bridge_->on_message(bridge::WindowId{window.id()}, std::move(text));
}

void ShellSession::on_download_ended(const webview::WindowHandle& window,
                                     const downloads::DownloadOutcome& outcome) {
    download_notices_.download_ended(window.id(), outcome);
}

void ShellSession::on_notice_button() {
    switch (notice_.holder()) {
        case NoticeSlot::Holder::Downloads:
            download_notices_.button_clicked();
            break;
        case NoticeSlot::Holder::RestartOffer:
            server_restart_.launch_clicked();
            break;
        case NoticeSlot::Holder::StartNotice:  // it has no button
        case NoticeSlot::Holder::Nobody:
            break;
    }
}

void ShellSession::on_new_window_requested(const webview::WindowHandle&, std::string_view url,
                                           bool user_gesture) {
    new_window_links_.requested(url, user_gesture);
}

std::optional<webview::BrowserAction> ShellSession::on_browser_input(
    const webview::WindowHandle& window, const webview::BrowserInput& input) {
    return windows_.of(window.id()).inputs.take(input);
}

std::string ShellSession::injected_script(const webview::WindowHandle& window,
                                          const config::WindowRecord& record) {
    windows_.of(window.id());  // the window's entry, made as the window is
    std::vector<std::string> labels = shell_->window_labels();
    labels.push_back(window.label());
    return bridge_->initialization_script(labels, window.label(), record.file_drop_enabled);
}

}  // namespace zelvarion::shell
