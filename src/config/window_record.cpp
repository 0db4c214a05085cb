/*
 * Turns a JSON object into a WindowRecord through one table that pairs each key with a pointer to
 * the member it fills. read_window_record walks the table, looks each key up in both spellings and
 * hands the value to Assign, where the type of the member pointer picks the check and the
 * conversion. The first error ends the reading, so a half-filled record is never returned. The
 * functions at the end turn a finished record's optional halves into positions and sizes.
 */
#include "config/window_record.h"

#include <array>
#include <nlohmann/json.hpp>
#include <variant>

#include "config/unicode_text.h"

namespace zelvarion::config {
namespace {

using Member = std::variant<std::string WindowRecord::*, std::optional<std::string> WindowRecord::*,
                            bool WindowRecord::*, double WindowRecord::*,
                            std::optional<double> WindowRecord::*, Theme WindowRecord::*,
                            TitleBarStyle WindowRecord::*>;

// The variant keeps the member's type, so std::visit can pick the Assign overload; a member of a
// new type needs a new alternative in Member and an overload there, or the code does not compile.
struct Field {
    std::string_view key;  // lower camel case; the hyphenated form is derived from it
    Member member;
};

// A member without an entry here cannot be set from JSON. The order decides which error is
// reported when several keys are wrong: a bad `width` is named before a bad `theme`.
const std::array fields = {
    Field{"label", &WindowRecord::label},
    Field{"url", &WindowRecord::url},
    Field{"userAgent", &WindowRecord::user_agent},
    Field{"fileDropEnabled", &WindowRecord::file_drop_enabled},
    Field{"center", &WindowRecord::center},
    Field{"x", &WindowRecord::x},
    Field{"y", &WindowRecord::y},
    Field{"width", &WindowRecord::width},
    Field{"height", &WindowRecord::height},
    Field{"minWidth", &WindowRecord::min_width},
    Field{"minHeight", &WindowRecord::min_height},
    Field{"maxWidth", &WindowRecord::max_width},
    Field{"maxHeight", &WindowRecord::max_height},
    Field{"resizable", &WindowRecord::resizable},
    Field{"maximizable", &WindowRecord::maximizable},
    Field{"minimizable", &WindowRecord::minimizable},
    Field{"closable", &WindowRecord::closable},
    Field{"title", &WindowRecord::title},
    Field{"fullscreen", &WindowRecord::fullscreen},
    Field{"focus", &WindowRecord::focus},
    Field{"transparent", &WindowRecord::transparent},
    Field{"maximized", &WindowRecord::maximized},
    Field{"visible", &WindowRecord::visible},
    Field{"decorations", &WindowRecord::decorations},
    Field{"alwaysOnTop", &WindowRecord::always_on_top},
    Field{"contentProtected", &WindowRecord::content_protected},
    Field{"skipTaskbar", &WindowRecord::skip_taskbar},
    Field{"theme", &WindowRecord::theme},
    Field{"titleBarStyle", &WindowRecord::title_bar_style},
    Field{"hiddenTitle", &WindowRecord::hidden_title},
    Field{"acceptFirstMouse", &WindowRecord::accept_first_mouse},
    Field{"tabbingIdentifier", &WindowRecord::tabbing_identifier},
    Field{"additionalBrowserArgs", &WindowRecord::additional_browser_args},
};

// ASCII only: the keys and style names are ASCII, and the process locale must not matter.
char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// "minWidth" -> "min-width"
std::string hyphenated(std::string_view camel) {
    std::string out;
    for (char c : camel) {
        // A letter that lower-casing changes is a capital and gets a hyphen before it:
        // "additionalBrowserArgs" gives "additional-browser-args", while "url" comes out
        // unchanged.
        if (c != ascii_lower(c)) out.push_back('-');
        out.push_back(ascii_lower(c));
    }
    return out;
}

std::string wrong_type(std::string_view key, std::string_view expected, const nlohmann::json& v) {
    std::string text = "invalid type for window key `";
    text.append(key).append("`: expected ").append(expected).append(", found ");
    text.append(v.type_name());
    return text;
}

std::optional<TitleBarStyle> title_bar_style_from_text(std::string_view text) {
    std::string lower;
    for (char c : text) lower.push_back(ascii_lower(c));
    // "Standard" is a second spelling of visible; text that matches nothing, the empty string
    // included, gives nullopt, which the caller turns into an error.
    if (lower == "visible" || lower == "standard") return TitleBarStyle::visible;
    if (lower == "transparent") return TitleBarStyle::transparent;
    if (lower == "overlay") return TitleBarStyle::overlay;
    return std::nullopt;
}

// Writes one JSON value into the record. It holds references only, so it must not outlive the
// value, the record or the key text; the reader builds one for each visit.
struct Assign {
    std::string_view key;  // as the page wrote it, for the error text
    const nlohmann::json& value;
    WindowRecord& record;

    std::expected<void, std::string> operator()(std::string WindowRecord::*m) const {
        if (!value.is_string()) return std::unexpected(wrong_type(key, "a string", value));
        record.*m = value.get<std::string>();
        return {};
    }
    std::expected<void, std::string> operator()(std::optional<std::string> WindowRecord::*m) const {
        // Null leaves the default in place, here an empty optional; the plain string, bool and
        // double overloads refuse null instead.
        if (value.is_null()) return {};
        if (!value.is_string()) return std::unexpected(wrong_type(key, "a string", value));
        record.*m = value.get<std::string>();
        return {};
    }
    std::expected<void, std::string> operator()(bool WindowRecord::*m) const {
        if (!value.is_boolean()) return std::unexpected(wrong_type(key, "a boolean", value));
        record.*m = value.get<bool>();
        return {};
    }
    std::expected<void, std::string> operator()(double WindowRecord::*m) const {
        if (!value.is_number()) return std::unexpected(wrong_type(key, "a number", value));
        record.*m = value.get<double>();
        return {};
    }
    std::expected<void, std::string> operator()(std::optional<double> WindowRecord::*m) const {
        if (value.is_null()) return {};
        if (!value.is_number()) return std::unexpected(wrong_type(key, "a number", value));
        record.*m = value.get<double>();
        return {};
    }
    std::expected<void, std::string> operator()(Theme WindowRecord::*m) const {
        // Null keeps follow_system. Text is never refused here, as theme_from_text maps anything
        // but dark to light.
        if (value.is_null()) return {};
        if (!value.is_string()) return std::unexpected(wrong_type(key, "a string", value));
        record.*m = theme_from_text(value.get_ref<const std::string&>());
        return {};
    }
    std::expected<void, std::string> operator()(TitleBarStyle WindowRecord::*m) const {
        if (!value.is_string()) return std::unexpected(wrong_type(key, "a string", value));
        const auto style = title_bar_style_from_text(value.get_ref<const std::string&>());
        if (!style) {
            std::string text = "invalid value for window key `";
            text.append(key).append("`: unknown title bar style ").append(value.dump());
            text.append(", expected \"visible\", \"transparent\" or \"overlay\"");
            return std::unexpected(text);
        }
        record.*m = *style;
        return {};
    }
};

}  // namespace

// Only absent text follows the system: "DARK" gives dark, but "system" and the empty string give
// light.
Theme theme_from_text(std::optional<std::string_view> text) {
    if (!text) return Theme::follow_system;
    // Full Unicode lower-casing, so that any spelling a user could call "dark" counts.
    return lower_case(*text) == "dark" ? Theme::dark : Theme::light;
}

std::expected<WindowRecord, std::string> read_window_record(const nlohmann::json& options) {
    if (!options.is_object()) {
        return std::unexpected(
            std::string("invalid type for window record: expected an object, found ") +
            options.type_name());
    }
    WindowRecord record;
    bool has_label = false;
    for (const Field& field : fields) {
        const std::string camel(field.key);
        const std::string hyphen = hyphenated(field.key);
        const auto camel_it = options.find(camel);
        // For a key without capitals both forms are the same text; a second lookup would find the
        // same entry and report it as given twice.
        const auto hyphen_it = hyphen == camel ? options.end() : options.find(hyphen);
        // Presence alone counts, so a null in one form and a value in the other is an error too.
        if (camel_it != options.end() && hyphen_it != options.end()) {
            return std::unexpected("window key `" + camel + "` is given twice, also as `" + hyphen +
                                   "`");
        }
        const bool camel_given = camel_it != options.end();
        if (!camel_given && hyphen_it == options.end()) continue;
        // A view into one of the two local strings, valid for this pass of the loop, which is all
        // that Assign needs.
        const std::string_view key =
            camel_given ? std::string_view(camel) : std::string_view(hyphen);
        const nlohmann::json& value = camel_given ? *camel_it : *hyphen_it;
        if (auto assigned = std::visit(Assign{key, value, record}, field.member); !assigned) {
            return std::unexpected(assigned.error());
        }
        if (field.key == "label") has_label = true;
    }
    // Checked after the loop, so a wrong type in another key is reported first. An empty label
    // counts as given.
    if (!has_label) return std::unexpected(std::string("missing window key `label`"));
    return record;
}

std::optional<LogicalPosition> initial_position(const WindowRecord& record) {
    // Presence is tested, not the value: x 0 and y 0 give a position at the origin.
    if (!record.x || !record.y) return std::nullopt;
    return LogicalPosition{*record.x, *record.y};
}

std::optional<LogicalSize> minimum_size(const WindowRecord& record) {
    if (!record.min_width || !record.min_height) return std::nullopt;
    return LogicalSize{*record.min_width, *record.min_height};
}

// A lone max_width of 1200 gives nullopt; the missing half is not filled in from height.
std::optional<LogicalSize> maximum_size(const WindowRecord& record) {
    if (!record.max_width || !record.max_height) return std::nullopt;
    return LogicalSize{*record.max_width, *record.max_height};
}

}  // namespace zelvarion::config
