#include "shell/assembly.h"

#include <cstdlib>
#include <thread>

#include "bridge/answer_script.h"
#include "bridge/bridge.h"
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
#include "platform/webview.h"
#include "server/probe.h"
#include "server/server_start.h"
#include "shell/autoplay_origins.h"
#include "shell/browser_input.h"
#include "shell/detached_thread.h"
#include "shell/download_notices.h"
#include "shell/hooks.h"
#include "shell/server_restart.h"
#include "shell/server_watch.h"
#include "shell/shell_bridge_host.h"
#include "shell/web_process_watch.h"
#include "shell/window_events.h"

namespace zelvarion::shell {
namespace {

inline constexpr std::string_view FATAL_PREFIX = "Fehler beim Starten der Anwendung: ";
// The version of the window-shell platform that pages may ask for.
inline constexpr std::string_view PLATFORM_VERSION = "1.8.3";

std::optional<webview::ServedPage> serve_embedded_page(std::string_view path) {
    const auto page = config::find_embedded_page(config::page_key_for_path(path));
    if (!page) return std::nullopt;
    auto body = config::decode_page(*page);
    if (!body) return std::nullopt;
    return webview::ServedPage{std::move(*body), std::string(page->media_type)};
}

[[noreturn]] void fatal(std::string_view description) {
    os::fail_fast(std::string(FATAL_PREFIX) + std::string(description));
}

std::unique_ptr<bridge::Bridge> make_bridge(std::shared_ptr<ShellBridgeHost> host) {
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

// Lives until the process ends: launch workers may still hold it when the loop is over. The
// shell is reached only on the event loop, while the loop runs: it is set before.
ServerRestart* make_server_restart(ConsoleLog log, webview::Shell* const* shell,
                                   std::shared_ptr<std::shared_ptr<webview::EventLoop>> loop,
                                   bool start_notice_open,
                                   std::shared_ptr<DownloadNotices> downloads) {
    // The start-up's own probe, launch and wait, with its console lines.
    auto launch = [log = std::move(log)] {
        return get_server_answering(log, ServerStartSteps::system());
    };
    return new ServerRestart(
        ServerRestart::Ports{
            .show_notice =
                [shell, downloads](webview::WindowId window, const std::string& title,
                                   const std::string& message, const std::string& button) {
                    downloads->other_notice_shown();
                    (*shell)->show_notice(window, title, message, button, webview::NoticeLook{});
                },
            .set_notice_message =
                [shell](const std::string& message) { (*shell)->set_notice_message(message); },
            .close_notice =
                [shell, downloads] {
                    downloads->other_notice_shown();
                    (*shell)->close_notice();
                },
            .launch = std::move(launch),
            .start_worker = spawn_detached_thread,
            .post_to_loop = [loop](std::function<void()> work) { (*loop)->post(std::move(work)); },
            .now = [] { return std::chrono::steady_clock::now(); },
        },
        start_notice_open);
}

// Lives until the process ends: its worker never stops. The loop is set once the shell
// exists, before any page commits and so before the worker starts.
ServerWatch* make_server_watch(std::shared_ptr<ShellBridgeHost> host,
                               std::shared_ptr<std::shared_ptr<webview::EventLoop>> loop,
                               ServerRestart* restart) {
    return new ServerWatch(ServerWatch::Ports{
        .server_answers = is_server_running,
        .show_start_page =
            [loop](webview::WindowId window) {
                (*loop)->request(window,
                                 {webview::WindowRequest::Kind::Load, config::app_origin_root()});
            },
        .write_stderr_line = [host](std::string_view line) { host->write_stderr_line(line); },
        .start_worker = spawn_detached_thread,
        .sleep = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); },
        .server_lost = [restart](webview::WindowId window) { restart->server_lost(window); },
        .restart_wants_checks = [restart] { return restart->wants_checks(); },
        .restart_checked = [restart](bool answered) { restart->checked(answered); },
    });
}

// Tells every window but the one leaving the labels of the windows that stay; event-loop
// thread.
void announce_windows(webview::Shell& shell, ShellBridgeHost& host,
                      std::optional<std::string_view> leaving) {
    std::vector<std::string> labels = shell.window_labels();
    if (leaving) std::erase(labels, *leaving);
    const std::string script = bridge::window_list_script(labels);
    for (const std::string& label : labels) {
        if (const auto window = shell.find_window(label)) {
            host.evaluate_script(bridge::WindowId{window->id()}, script);
        }
    }
}

// A window a page asked for, made on the event loop as the main window is; every window then
// learns the new list of labels, and listening windows hear "kovra://window-created".
bridge::WindowFactory make_window_factory(std::shared_ptr<ShellBridgeHost> host,
                                          bridge::Bridge* page_bridge) {
    return [host, page_bridge](config::WindowRecord record) -> std::expected<void, std::string> {
        auto made = host->call_on_loop(
            [host, page_bridge,
             record](webview::Shell& shell) -> std::expected<webview::WindowAnswer, std::string> {
                if (shell.find_window(record.label)) {
                    return std::unexpected(bridge::window_label_taken(record.label));
                }
                auto window = shell.create_window(record, config::window_start_address(record.url));
                if (!window) return std::unexpected(window.error());
                announce_windows(shell, *host, std::nullopt);
                page_bridge->emit_event("kovra://window-created", std::nullopt,
                                        bridge::Json{{"label", record.label}});
                return std::monostate{};
            });
        if (!made) return std::unexpected(made.error());
        return {};
    };
}

}  // namespace

std::shared_ptr<bridge::PageProcesses> assemble_and_run(std::vector<std::string> arguments,
                                                        std::optional<StartNotice> notice,
                                                        ConsoleLog log) {
    const config::AppConfig& app = config::app_config();
    auto host = std::make_shared<ShellBridgeHost>();
    auto page_processes = std::make_shared<bridge::PageProcesses>();
    // Lives until the process ends: workers may still hold it when the loop is over.
    bridge::Bridge* const page_bridge = make_bridge(host).release();
    webview::Shell* shell_of_run = nullptr;
    auto loop_of_run = std::make_shared<std::shared_ptr<webview::EventLoop>>();
    ServerRestart* server_restart = nullptr;
    auto download_notices = std::make_shared<DownloadNotices>(DownloadNotices::Ports{
        .show_notice =
            [&shell_of_run](webview::WindowId window, const std::string& title,
                            const std::string& message, const std::optional<std::string>& button,
                            const webview::NoticeLook& look) {
                shell_of_run->show_notice(window, title, message, button, look);
            },
        .set_notice_message =
            [&shell_of_run](const std::string& message) {
                shell_of_run->set_notice_message(message);
            },
        .open_folder = webview::open_folder,
        .replaced_other = [&server_restart] { server_restart->notice_replaced(); },
    });
    server_restart = make_server_restart(std::move(log), &shell_of_run, loop_of_run,
                                         notice.has_value(), download_notices);
    ServerWatch* const server_watch = make_server_watch(host, loop_of_run, server_restart);
    auto web_process_watch = std::make_shared<WebProcessWatch>(WebProcessWatch::Ports{
        .write_stderr_line = [host](std::string_view line) { host->write_stderr_line(line); },
        .reload =
            [loop_of_run](webview::WindowId window) {
                (*loop_of_run)->request(window, {webview::WindowRequest::Kind::Reload, {}});
            },
        .fatal = [](std::string_view description) { fatal(description); },
        .now = [] { return std::chrono::steady_clock::now(); },
    });

    auto browser_inputs = std::make_shared<BrowserInputs>();

    // The shell's windows report their events here, and so do pages for the steps of a drag
    // that the web view's own drop target took. The host lives as long as the process.
    auto on_window_event = [page_bridge, server_watch, server_restart, web_process_watch,
                            browser_inputs, host = host.get(), &shell_of_run,
                            geometry = std::make_shared<GeometryMemory>()](
                               const webview::WindowHandle& window, webview::WindowEvent& event) {
        window_event_hook(window, event);
        if (geometry->changes_anything(window.id(), event)) {
            const PageEvent page_event = page_event_for(event);
            page_bridge->emit_event(page_event.name, window.label(), page_event.payload);
        }
        if (event.kind == webview::WindowEventKind::Destroyed) {
            announce_windows(*shell_of_run, *host, window.label());
            page_bridge->on_window_destroyed(bridge::WindowId{window.id()});
            server_watch->window_destroyed(window.id());
            server_restart->window_destroyed(window.id());
            web_process_watch->window_destroyed(window.id());
            browser_inputs->window_destroyed(window.id());
        }
    };
    host->on_window_event(on_window_event);

    webview::ShellSettings settings{
        .app_scheme = std::string(config::APP_ORIGIN_SCHEME),
        .data_folder_name = std::string(app.webview.data_folder_name),
        .browser_arguments = config::browser_arguments(app),
        .default_icon_png = app.window_icon_png,
        .runtime_missing = {std::string(RUNTIME_MISSING_TITLE),
                            std::string(RUNTIME_MISSING_MESSAGE)},
        .notice_close_button = std::string(notice_texts::CLOSE_BUTTON),
        .pages = serve_embedded_page,
        .autoplay = {.origins = autoplay_origins(), .includes = may_autoplay},
        .callbacks = {
            .on_window_event = on_window_event,
            .on_page_committed =
                [page_bridge, server_watch, server_restart, web_process_watch](
                    const webview::WindowHandle& window, std::string_view url) {
                    page_bridge->on_document_committed(bridge::WindowId{window.id()}, url);
                    web_process_watch->page_committed(window.id());
                    server_watch->page_committed(window.id(), url);
                    // The timing server answers after all: what a notice said is over.
                    if (is_timing_server_page(url)) server_restart->server_page_shown();
                },
            .on_load_failed =
                [server_watch](const webview::WindowHandle& window, std::string_view url,
                               const webview::LoadFailure& failure) {
                    return server_watch->load_failed(window.id(), url, failure);
                },
            .on_web_process_ended =
                [web_process_watch](const webview::WindowHandle& window,
                                    webview::WebProcessEnd why) {
                    web_process_watch->web_process_ended(window.id(), window.label(), why);
                },
            .on_web_process_unresponsive =
                [web_process_watch](const webview::WindowHandle& window) {
                    web_process_watch->web_process_unresponsive(window.id(), window.label());
                },
            .on_page_message =
                [page_bridge](const webview::WindowHandle& window, webview::PostedText text) {
                    page_bridge->on_message(bridge::WindowId{window.id()}, std::move(text));
                },
            .on_download_ended =
                [download_notices](const webview::WindowHandle& window,
                                   const downloads::DownloadOutcome& outcome) {
                    download_notices->download_ended(window.id(), outcome);
                },
            .on_notice_button =
                [server_restart, download_notices] {
                    if (!download_notices->button_clicked()) server_restart->launch_clicked();
                },
            .on_browser_input =
                [browser_inputs](const webview::WindowHandle& window,
                                 const webview::BrowserInput& input) {
                    return browser_inputs->take(window.id(), input);
                },
            .injected_script =
                [page_bridge, &shell_of_run](const webview::WindowHandle& window,
                                             const config::WindowRecord& record) {
                    std::vector<std::string> labels = shell_of_run->window_labels();
                    labels.push_back(window.label());
                    return page_bridge->initialization_script(labels, window.label(),
                                                              record.file_drop_enabled);
                },
            .join_scripts = bridge::joined_scripts,
        },
    };
    auto shell = webview::Shell::create(std::move(settings));
    if (!shell) fatal(shell.error());
    shell_of_run = shell->get();
    *loop_of_run = (*shell)->loop();
    host->attach(**shell);
    // The modules come after the window shell, so that a shell that cannot be made ends the
    // program before anything else is built; no page can call them before a window exists.
    bridge::ShellSystem system = bridge::ShellSystem::native(webview::open_with_default_handler);
    system.open_with_program = webview::open_with_named_program;
    page_bridge->set_module_reader(
        "Shell", bridge::shell_module_reader(bridge::ShellModule::create(
                     host, make_shell_scope(), page_processes, std::move(system))));
    page_bridge->set_module_reader(
        "Window", bridge::window_module_reader(host, make_window_factory(host, page_bridge)));
    page_bridge->set_module_reader(
        "Process",
        bridge::process_module_reader(bridge::ProcessSystem{
            .end_page_processes = [page_processes] { page_processes->end_all(); },
            .executable_path = os::executable_path,
            .arguments = std::move(arguments),
            .start_again = os::spawn_successor,
            .write_stderr_line = [host](std::string_view line) { host->write_stderr_line(line); },
            .end_process = [](std::int32_t code) { os::exit_now(code); },
        }));

    for (const config::WindowRecord& record : app.windows) {
        auto window = (*shell)->create_window(record, config::window_start_address(record.url));
        if (!window) fatal(window.error());
    }
    startup_hook(**shell);
    if (notice && !app.windows.empty()) {
        if (const auto main = (*shell)->find_window(app.windows.front().label)) {
            (*shell)->show_notice(main->id(), notice->title, notice->message, std::nullopt,
                                  webview::NoticeLook{});
        }
    }
    (*shell)->run();
    // Kept to the end of the process: detached workers may still post through it.
    (void)shell->release();
    return page_processes;
}

void shut_down(const ConsoleLog& log, bridge::PageProcesses& page_processes) {
    page_processes.end_all();
    log.line(console_lines::app_closed);
    // Workers that still wait (an open question) are not joined, and nothing needs tearing
    // down: the process ends here.
    std::_Exit(0);
}

}  // namespace zelvarion::shell
