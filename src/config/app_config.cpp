#include "config/app_config.h"

#include <array>

#include "config/build_target.h"
#include "config/embedded_icon.h"

namespace zelvarion::config {
namespace {

constexpr std::string_view IDENTIFIER = "zelvarion.app";

// The program file under the system's name for it.
constexpr std::string_view PORTABLE_NODE_PROGRAM =
    WINDOWS_NAMES ? "portable-node/node.exe" : "portable-node/node";

// Must keep static storage: the configuration holds only a span over this array, and the scopes
// handed out hold views of its texts.
constexpr std::array<ProgramScope, 3> PROGRAMS = {{
    {.name = "node", .program = "node", .any_arguments = true, .sidecar = false},
    {.name = "portable-node",
     .program = PORTABLE_NODE_PROGRAM,
     .any_arguments = true,
     .sidecar = false},
    {.name = "cscript", .program = "cscript", .any_arguments = true, .sidecar = false},
}};

// Fields not set here keep the defaults of WindowRecord. The starting size of 1400 by 900 lies
// above the minimum of 1000 by 600, and the two should be changed together.
WindowRecord make_main_window() {
    WindowRecord main;
    main.label = std::string(MAIN_WINDOW_LABEL);
    main.url = "index.html";
    main.file_drop_enabled = true;
    main.center = true;
    main.width = 1400;
    main.height = 900;
    main.min_width = 1000;
    main.min_height = 600;
    main.resizable = true;
    main.maximizable = true;
    main.minimizable = true;
    main.closable = true;
    main.title = "Zelvarion";
    main.fullscreen = false;
    main.focus = true;
    main.transparent = false;
    main.maximized = true;
    main.visible = true;
    main.decorations = true;
    main.always_on_top = false;
    main.content_protected = false;
    main.skip_taskbar = false;
    return main;
}

AppConfig make_app_config() {
    // Designated initializers must follow the order of the members in AppConfig. The open pattern
    // wants at least two characters after the prefix, one for \w+ and one for .+, so "tel:5" fails
    // and "tel:55" matches.
    return AppConfig{
        .identity =
            {
                .product_name = "Zelvarion",
                .version = {.major = 2, .minor = 2, .patch = 0, .pre_release = {}, .build = {}},
                .legal_notice = "Zelvarion",
                .description = "Zelvarion - Professional Race Timing Software",
                .identifier = IDENTIFIER,
            },
        .windows = {make_main_window()},
        .page_source =
            {
                .page_folder = "./dist",
                .development_address = "http://localhost:8787/",
            },
        .security =
            {
                .content_security_policy = std::nullopt,
                .development_content_security_policy = std::nullopt,
                .policy_rewriting_disabled_for_all_directives = true,
                .freeze_prototype = false,
                .remote_access = {},
                .plain_http_scheme = false,
                .global_page_library = false,
                .bridge_pattern = BridgePattern::brownfield,
            },
        .programs = PROGRAMS,
        .sidecars = {},
        .open_pattern = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)",
        .webview =
            {
                .runtime_mode = WebviewRuntimeMode::system_installed,
                .silent_install = true,
                .data_folder_name = IDENTIFIER,
            },
        .window_icon_png = embedded_icon_png(),
    };
}

}  // namespace

const AppConfig& app_config() {
    // A local static is initialized once even if threads make the first call together, and
    // references to it stay valid until the program exits.
    static const AppConfig config = make_app_config();
    return config;
}

const WindowRecord& main_window_record() {
    // front() needs a non-empty list, which make_app_config ensures by putting one record in.
    return app_config().windows.front();
}

std::optional<std::string> browser_arguments(const AppConfig& app) {
    // A configuration passed in may have no windows, and front() on an empty vector is undefined.
    if (app.windows.empty()) return std::nullopt;
    return app.windows.front().additional_browser_args;
}

std::optional<ProgramScope> find_program_scope(std::string_view name) {
    for (const ProgramScope& scope : app_config().programs) {
        // The match is exact and on name, not program: "portable-node" finds the platform's path,
        // while "Node" finds nothing.
        if (scope.name == name) return scope;
    }
    return std::nullopt;
}

}  // namespace zelvarion::config
