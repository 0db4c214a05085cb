#include "shell/assembly.h"

#include <cstdlib>

#include "config/app_config.h"
#include "config/app_origin.h"
#include "config/embedded_pages.h"
#include "config/page_source.h"
#include "console/console_lines.h"
#include "platform/os.h"
#include "platform/webview.h"
#include "shell/hooks.h"

namespace zelvarion::shell {
namespace {

inline constexpr std::string_view FATAL_PREFIX = "Fehler beim Starten der Anwendung: ";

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

}  // namespace

void assemble_and_run() {
    const config::AppConfig& app = config::app_config();
    webview::ShellSettings settings{
        .app_scheme = std::string(config::APP_ORIGIN_SCHEME),
        .data_folder_name = std::string(app.webview.data_folder_name),
        .default_icon_png = app.window_icon_png,
        .pages = serve_embedded_page,
        .callbacks = {.on_window_event = window_event_hook, .on_page_message = {}, .injected_script = {}},
    };
    auto shell = webview::Shell::create(std::move(settings));
    if (!shell) fatal(shell.error());

    for (const config::WindowRecord& record : app.windows) {
        auto window = (*shell)->create_window(record, config::window_start_address(record.url));
        if (!window) fatal(window.error());
    }
    startup_hook(**shell);
    (*shell)->run();
}

void shut_down(const ConsoleLog& log) {
    log.line(console_lines::app_closed);
    // Workers that still wait (an open question) are not joined, and nothing needs tearing
    // down: the process ends here.
    std::_Exit(0);
}

}  // namespace zelvarion::shell
