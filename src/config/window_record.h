// The description of one window: the main window's compiled-in values and the options a page
// sends to create a window share this record, its keys and its defaults.
#pragma once

#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace zelvarion::config {

enum class Theme { follow_system, light, dark };

// Only macOS draws these differently; carried so a record reads back as it was written.
enum class TitleBarStyle { visible, transparent, overlay };

// Sizes and positions are logical pixels. Members initialised here are the defaults of a key
// that is absent; the JSON key of each member is its lower camel case name.
struct WindowRecord {
    std::string label;  // required, no default
    std::string url = "index.html";
    std::optional<std::string> user_agent;
    bool file_drop_enabled = true;
    bool center = false;
    std::optional<double> x;
    std::optional<double> y;
    double width = 800;
    double height = 600;
    std::optional<double> min_width;
    std::optional<double> min_height;
    std::optional<double> max_width;
    std::optional<double> max_height;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    std::string title = "Kovra App";
    bool fullscreen = false;
    bool focus = true;  // stored, not consulted: a window takes the focus when it is shown
    bool transparent = false;
    bool maximized = false;
    bool visible = true;
    bool decorations = true;
    bool always_on_top = false;
    bool content_protected = false;
    bool skip_taskbar = false;
    Theme theme = Theme::follow_system;
    TitleBarStyle title_bar_style = TitleBarStyle::visible;
    bool hidden_title = false;
    bool accept_first_mouse = false;
    std::optional<std::string> tabbing_identifier;
    std::optional<std::string> additional_browser_args;

    friend bool operator==(const WindowRecord&, const WindowRecord&) = default;
};

// Reads a record from a JSON object. Keys are lower camel case ("minWidth") or the hyphenated
// form ("min-width"); unknown keys are ignored; absent keys and null optional keys take the
// defaults. A wrong type, an unknown title-bar style, a key given in both forms, or a missing
// "label" yield an error that names the key.
std::expected<WindowRecord, std::string> read_window_record(const nlohmann::json& options);

// Absent: follow the system; "dark" in any letter case: dark; any other text: light.
Theme theme_from_text(std::optional<std::string_view> text);

struct LogicalSize {
    double width = 0;
    double height = 0;
    friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

struct LogicalPosition {
    double x = 0;
    double y = 0;
    friend bool operator==(const LogicalPosition&, const LogicalPosition&) = default;
};

// Each pair applies only when both of its halves are present.
std::optional<LogicalPosition> initial_position(const WindowRecord& record);
std::optional<LogicalSize> minimum_size(const WindowRecord& record);
std::optional<LogicalSize> maximum_size(const WindowRecord& record);

}  // namespace zelvarion::config
