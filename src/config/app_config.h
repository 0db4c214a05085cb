// The application configuration: fixed when the program is built, read-only while it runs.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/semantic_version.h"
#include "config/window_record.h"

namespace zelvarion::config {

inline constexpr std::string_view MAIN_WINDOW_LABEL = "main";

struct Identity {
    std::string_view product_name;
    SemanticVersion version;
    // Carried for the packaging; the program shows them nowhere.
    std::string_view legal_notice;
    std::string_view description;
    // Names the web view's data folder.
    std::string_view identifier;
};

struct PageSource {
    // A folder, not an address: pages come from the embedded page set at the app origin.
    std::string_view page_folder;
    // Read only by a development build, never by the shipped program.
    std::string_view development_address;
};

enum class BridgePattern { brownfield, isolation };

struct Security {
    std::optional<std::string_view> content_security_policy;
    std::optional<std::string_view> development_content_security_policy;
    bool policy_rewriting_disabled_for_all_directives = true;
    bool freeze_prototype = false;
    std::span<const std::string_view> remote_access;  // origins besides the app origin
    bool plain_http_scheme = false;
    bool global_page_library = false;
    BridgePattern bridge_pattern = BridgePattern::brownfield;
};

// One program the page may run through the shell.
struct ProgramScope {
    std::string_view name;     // as the page names it
    std::string_view program;  // a name searched for, or a path relative to the program folder
    bool any_arguments = true;
    bool sidecar = false;
};

enum class WebviewRuntimeMode { system_installed, embedded_bootstrapper, offline_installer, fixed };

struct WebviewSettings {
    WebviewRuntimeMode runtime_mode = WebviewRuntimeMode::system_installed;
    bool silent_install = true;
    // Joined to the user's data folder for the web view's profile.
    std::string_view data_folder_name;
};

struct AppConfig {
    Identity identity;
    std::vector<WindowRecord> windows;
    PageSource page_source;
    Security security;
    std::span<const ProgramScope> programs;
    // Programs shipped beside the shell that the page may run as sidecars.
    std::span<const std::string_view> sidecars;
    // A target the page asks to open must match this regular expression.
    std::string_view open_pattern;
    WebviewSettings webview;
    // PNG, 256 by 256, RGBA: the icon of every window without one of its own.
    std::span<const unsigned char> window_icon_png;
};

// Built on first use, then shared read-only by the window shell and the bridge.
const AppConfig& app_config();

// The record the shell creates at start; the configuration holds exactly this one window.
const WindowRecord& main_window_record();

// The web view's browser is one for all windows and takes its command line once, before any
// window is made: the first window record's additionalBrowserArgs, where it has them. A window a
// page makes later shares that browser, so its own never reach it.
std::optional<std::string> browser_arguments(const AppConfig& app);

// The name of a program the page may run, or nothing.
std::optional<ProgramScope> find_program_scope(std::string_view name);

}  // namespace zelvarion::config
