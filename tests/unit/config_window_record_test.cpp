/*
 * Checks how a JSON object is read into a WindowRecord: defaults, both key spellings, errors, and
 * the values later derived from the record. The members table turns each field back into JSON, so
 * that the tests for defaults and spellings can compare fields by key name in a loop. Tests that
 * expect no effect compare the whole record with one read from a label alone. Since the label is
 * required, nearly all inputs carry one, and those without it are error cases.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "config/window_record.h"

namespace zelvarion::config {
namespace {

using nlohmann::json;

// An empty optional becomes null, so an absent value stays distinct from an empty string or a
// zero.
template <typename T>
json as_json(const std::optional<T>& value) {
    return value ? json(*value) : json(nullptr);
}

// Gives the enumerators names for the tables. There is no default branch, so a compiler can warn
// when a new enumerator has no name here.
json theme_name(Theme theme) {
    switch (theme) {
        case Theme::follow_system:
            return "follow_system";
        case Theme::light:
            return "light";
        case Theme::dark:
            return "dark";
    }
    // Reached only by a value outside the enumerators; no table expects "?", so the comparison
    // fails.
    return "?";
}

// Works like theme_name. The names are those of the enumerators, not the accepted input:
// "standard" is read as a style too but shows up here as "visible".
json style_name(TitleBarStyle style) {
    switch (style) {
        case TitleBarStyle::visible:
            return "visible";
        case TitleBarStyle::transparent:
            return "transparent";
        case TitleBarStyle::overlay:
            return "overlay";
    }
    return "?";
}

// Each member of the record as JSON, so cases can be written as key -> value tables.
const std::map<std::string, std::function<json(const WindowRecord&)>> members = {
    {"label", [](const WindowRecord& r) { return json(r.label); }},
    {"url", [](const WindowRecord& r) { return json(r.url); }},
    {"userAgent", [](const WindowRecord& r) { return as_json(r.user_agent); }},
    {"fileDropEnabled", [](const WindowRecord& r) { return json(r.file_drop_enabled); }},
    {"center", [](const WindowRecord& r) { return json(r.center); }},
    {"x", [](const WindowRecord& r) { return as_json(r.x); }},
    {"y", [](const WindowRecord& r) { return as_json(r.y); }},
    {"width", [](const WindowRecord& r) { return json(r.width); }},
    {"height", [](const WindowRecord& r) { return json(r.height); }},
    {"minWidth", [](const WindowRecord& r) { return as_json(r.min_width); }},
    {"minHeight", [](const WindowRecord& r) { return as_json(r.min_height); }},
    {"maxWidth", [](const WindowRecord& r) { return as_json(r.max_width); }},
    {"maxHeight", [](const WindowRecord& r) { return as_json(r.max_height); }},
    {"resizable", [](const WindowRecord& r) { return json(r.resizable); }},
    {"maximizable", [](const WindowRecord& r) { return json(r.maximizable); }},
    {"minimizable", [](const WindowRecord& r) { return json(r.minimizable); }},
    {"closable", [](const WindowRecord& r) { return json(r.closable); }},
    {"title", [](const WindowRecord& r) { return json(r.title); }},
    {"fullscreen", [](const WindowRecord& r) { return json(r.fullscreen); }},
    {"focus", [](const WindowRecord& r) { return json(r.focus); }},
    {"transparent", [](const WindowRecord& r) { return json(r.transparent); }},
    {"maximized", [](const WindowRecord& r) { return json(r.maximized); }},
    {"visible", [](const WindowRecord& r) { return json(r.visible); }},
    {"decorations", [](const WindowRecord& r) { return json(r.decorations); }},
    {"alwaysOnTop", [](const WindowRecord& r) { return json(r.always_on_top); }},
    {"contentProtected", [](const WindowRecord& r) { return json(r.content_protected); }},
    {"skipTaskbar", [](const WindowRecord& r) { return json(r.skip_taskbar); }},
    {"theme", [](const WindowRecord& r) { return theme_name(r.theme); }},
    {"titleBarStyle", [](const WindowRecord& r) { return style_name(r.title_bar_style); }},
    {"hiddenTitle", [](const WindowRecord& r) { return json(r.hidden_title); }},
    {"acceptFirstMouse", [](const WindowRecord& r) { return json(r.accept_first_mouse); }},
    {"tabbingIdentifier", [](const WindowRecord& r) { return as_json(r.tabbing_identifier); }},
    {"additionalBrowserArgs",
     [](const WindowRecord& r) { return as_json(r.additional_browser_args); }},
};

TEST(WindowRecordDefaults, ARecordWithOnlyALabelTakesEveryDefault) {
    // The default column of the window keys, written out independently of the struct.
    const json defaults = {
        {"label", "extra"},
        {"url", "index.html"},
        {"userAgent", nullptr},
        {"fileDropEnabled", true},
        {"center", false},
        {"x", nullptr},
        {"y", nullptr},
        {"width", 800.0},
        {"height", 600.0},
        {"minWidth", nullptr},
        {"minHeight", nullptr},
        {"maxWidth", nullptr},
        {"maxHeight", nullptr},
        {"resizable", true},
        {"maximizable", true},
        {"minimizable", true},
        {"closable", true},
        {"title", "Kovra App"},
        {"fullscreen", false},
        {"focus", true},
        {"transparent", false},
        {"maximized", false},
        {"visible", true},
        {"decorations", true},
        {"alwaysOnTop", false},
        {"contentProtected", false},
        {"skipTaskbar", false},
        {"theme", "follow_system"},
        {"titleBarStyle", "visible"},
        {"hiddenTitle", false},
        {"acceptFirstMouse", false},
        {"tabbingIdentifier", nullptr},
        {"additionalBrowserArgs", nullptr},
    };
    // Any text but a default would do as the label; it is the one key without which reading fails.
    const auto record = read_window_record(json{{"label", "extra"}});
    ASSERT_TRUE(record.has_value()) << record.error();
    // Driven by members, so a new field needs an entry there as well as a row in defaults.
    for (const auto& [key, read] : members) {
        // Stops with the key's name, because at() below would throw for a missing row.
        ASSERT_TRUE(defaults.contains(key)) << key;
        EXPECT_EQ(read(*record), defaults.at(key)) << "key: " << key;
    }
}

// For these keys null means the same as leaving the key out. That is not so for keys with a plain
// default, such as url or focus, where null is an error. The list mixes both spellings on purpose.
TEST(WindowRecordDefaults, NullLeavesAnOptionalKeyAbsent) {
    const char* const keys[] = {
        "userAgent", "x",         "y",     "minWidth",          "min-height",
        "max-width", "maxHeight", "theme", "tabbingIdentifier", "additional-browser-args"};
    for (const char* key : keys) {
        const auto record = read_window_record(json{{"label", "a"}, {key, nullptr}});
        ASSERT_TRUE(record.has_value()) << key << ": " << record.error();
        // Comparing whole records also shows that the null did not disturb some other field.
        EXPECT_EQ(*record, *read_window_record(json{{"label", "a"}})) << key;
    }
}

struct KeyCase {
    // The spelling with inner capitals, which is also the key of the field's entry in members.
    std::string camel;
    std::string hyphen;  // same as camel when the key has no inner capital
    json value;          // never the default, so an unread key shows
    // Differs from value where reading normalises: "Dark" is stored as the dark theme, and the
    // integer 1024 as 1024.0.
    json expected;       // the member afterwards, as JSON
};

TEST(WindowRecordKeys, EveryKeyIsReadInBothSpellings) {
    const KeyCase cases[] = {
        {"label", "label", "tools", "tools"},
        {"url", "url", "https://example.org/a", "https://example.org/a"},
        {"userAgent", "user-agent", "Zeitnahme/1.0", "Zeitnahme/1.0"},
        {"fileDropEnabled", "file-drop-enabled", false, false},
        {"center", "center", true, true},
        {"x", "x", 12.5, 12.5},
        {"y", "y", -40, -40.0},
        {"width", "width", 1024, 1024.0},
        {"height", "height", 700.25, 700.25},
        {"minWidth", "min-width", 300, 300.0},
        {"minHeight", "min-height", 200, 200.0},
        {"maxWidth", "max-width", 1900, 1900.0},
        {"maxHeight", "max-height", 1200, 1200.0},
        {"resizable", "resizable", false, false},
        {"maximizable", "maximizable", false, false},
        {"minimizable", "minimizable", false, false},
        {"closable", "closable", false, false},
        {"title", "title", "Ergebnisse", "Ergebnisse"},
        {"fullscreen", "fullscreen", true, true},
        {"focus", "focus", false, false},
        {"transparent", "transparent", true, true},
        {"maximized", "maximized", true, true},
        {"visible", "visible", false, false},
        {"decorations", "decorations", false, false},
        {"alwaysOnTop", "always-on-top", true, true},
        {"contentProtected", "content-protected", true, true},
        {"skipTaskbar", "skip-taskbar", true, true},
        {"theme", "theme", "Dark", "dark"},
        {"titleBarStyle", "title-bar-style", "overlay", "overlay"},
        {"hiddenTitle", "hidden-title", true, true},
        {"acceptFirstMouse", "accept-first-mouse", true, true},
        {"tabbingIdentifier", "tabbing-identifier", "group", "group"},
        {"additionalBrowserArgs", "additional-browser-args", "--disable-gpu", "--disable-gpu"},
    };
    for (const KeyCase& c : cases) {
        // A key without an inner capital has the same text twice and is simply read two times.
        for (const std::string& spelling : {c.camel, c.hyphen}) {
            // A fresh object for each spelling, since giving both spellings of one key at once is
            // an error.
            json options = {{"label", "w"}};
            // Inserts the key or replaces it: in the label row, "tools" takes the place of "w".
            options[spelling] = c.value;
            const auto record = read_window_record(options);
            ASSERT_TRUE(record.has_value()) << spelling << ": " << record.error();
            // Looked up by the camel spelling in both rounds, as members knows no hyphenated
            // names.
            EXPECT_EQ(members.at(c.camel)(*record), c.expected) << "spelling: " << spelling;
        }
    }
}

// These are near misses: wrong capitals, underscores, and mixtures such as "file-dropEnabled" that
// are neither of the two spellings. Their values differ from the defaults, so a reader that was
// too lenient would change the record and fail the comparison.
TEST(WindowRecordKeys, UnknownAndMisspelledKeysAreIgnored) {
    const json options = {
        {"label", "w"}, {"minwidth", 5}, {"min_width", 5},       {"MinWidth", 5},
        {"Width", 5},   {"fooBar", "x"}, {"always-ontop", true}, {"file-dropEnabled", false}};
    const auto record = read_window_record(options);
    ASSERT_TRUE(record.has_value()) << record.error();
    EXPECT_EQ(*record, *read_window_record(json{{"label", "w"}}));
}

// An input that must be refused. The key is the one at fault in the spelling the input used, so
// "min-width" is not reported as "minWidth".
struct ErrorCase {
    json options;
    std::string key;  // the key the message must name, as it was written
};

// Types are not converted: "800" is no number and 1 is no boolean. An unknown title bar style is
// refused, unlike an unknown theme. With both "minWidth" and "min-width" present, the message
// names the camel spelling, and a missing label is reported under its own name.
TEST(WindowRecordErrors, AWrongTypeNamesTheKey) {
    const ErrorCase cases[] = {
        {{{"label", 7}}, "label"},
        {{{"label", nullptr}}, "label"},
        {{{"label", "w"}, {"url", nullptr}}, "url"},
        {{{"label", "w"}, {"url", json::array()}}, "url"},
        {{{"label", "w"}, {"width", "800"}}, "width"},
        {{{"label", "w"}, {"height", true}}, "height"},
        {{{"label", "w"}, {"x", "1"}}, "x"},
        {{{"label", "w"}, {"min-width", "1"}}, "min-width"},
        {{{"label", "w"}, {"maxHeight", json::object()}}, "maxHeight"},
        {{{"label", "w"}, {"resizable", 1}}, "resizable"},
        {{{"label", "w"}, {"visible", "true"}}, "visible"},
        {{{"label", "w"}, {"focus", nullptr}}, "focus"},
        {{{"label", "w"}, {"always-on-top", 0}}, "always-on-top"},
        {{{"label", "w"}, {"title", 5}}, "title"},
        {{{"label", "w"}, {"userAgent", false}}, "userAgent"},
        {{{"label", "w"}, {"theme", 1}}, "theme"},
        {{{"label", "w"}, {"titleBarStyle", "sideways"}}, "titleBarStyle"},
        {{{"label", "w"}, {"title-bar-style", nullptr}}, "title-bar-style"},
        {{{"label", "w"}, {"additional-browser-args", json::array({"--a"})}},
         "additional-browser-args"},
        {{{"label", "w"}, {"minWidth", 1}, {"min-width", 2}}, "minWidth"},
        {{{"title", "no label"}}, "label"},
        {json::object(), "label"},
    };
    for (const ErrorCase& c : cases) {
        const auto record = read_window_record(c.options);
        ASSERT_FALSE(record.has_value()) << c.options.dump();
        // The backticks are part of the search, so a short key such as "x" is not found by chance
        // inside another word of the message.
        EXPECT_NE(record.error().find("`" + c.key + "`"), std::string::npos)
            << c.options.dump() << " -> " << record.error();
    }
}

// The array holds a valid record and is still refused, so a list of windows has to be taken apart
// before reading.
TEST(WindowRecordErrors, OnlyAnObjectIsARecord) {
    const json inputs[] = {nullptr, "main", 3, json::array({json{{"label", "a"}}}), true};
    for (const json& input : inputs) {
        EXPECT_FALSE(read_window_record(input).has_value()) << input.dump();
    }
}

// The text is lower-cased as a whole and not trimmed, so "DARK" is dark but "dark " is light.
// Absent text alone means following the system; an empty string, and even "system", give light.
TEST(WindowTheme, DarkInAnyLetterCaseIsDarkAnythingElseLight) {
    struct Case {
        // Optional, because absent and empty text lead to different themes.
        std::optional<std::string_view> text;
        Theme expected;
    };
    const Case cases[] = {
        {std::nullopt, Theme::follow_system},
        {"dark", Theme::dark},
        {"DARK", Theme::dark},
        {"dArK", Theme::dark},
        {"Dar\u212A", Theme::dark},  // KELVIN SIGN lower-cases to k
        {"light", Theme::light},
        {"Light", Theme::light},
        {"", Theme::light},
        {"dark ", Theme::light},
        {" dark", Theme::light},
        {"darker", Theme::light},
        {"system", Theme::light},
        {"d\u00e4rk", Theme::light},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(theme_from_text(c.text), c.expected) << (c.text ? *c.text : "(absent)");
    }
}

// "standard" is a second name for the visible style. The text goes through read_window_record, so
// this covers the key and its conversion together.
TEST(WindowTitleBarStyle, KnownStylesInAnyLetterCase) {
    const std::pair<std::string, TitleBarStyle> cases[] = {
        {"visible", TitleBarStyle::visible},         {"Visible", TitleBarStyle::visible},
        {"standard", TitleBarStyle::visible},        {"transparent", TitleBarStyle::transparent},
        {"Transparent", TitleBarStyle::transparent}, {"overlay", TitleBarStyle::overlay},
        {"OVERLAY", TitleBarStyle::overlay},
    };
    for (const auto& [text, expected] : cases) {
        const auto record = read_window_record(json{{"label", "w"}, {"titleBarStyle", text}});
        ASSERT_TRUE(record.has_value()) << text << ": " << record.error();
        EXPECT_EQ(record->title_bar_style, expected) << text;
    }
}

// Position, minimum size and maximum size each need two fields. With "x" alone the record is still
// valid, but initial_position gives nullopt instead of filling in a zero for y.
TEST(WindowRecordPairs, APairAppliesOnlyWhenBothHalvesArePresent) {
    struct Case {
        json options;
        // What the three helpers should give; nullopt stands for a pair with one or both halves
        // absent.
        std::optional<LogicalPosition> position;
        std::optional<LogicalSize> min;
        std::optional<LogicalSize> max;
    };
    // The two halves may use different spellings: "minWidth" 300 with "min-height" 200 gives
    // LogicalSize{300, 200}.
    const Case cases[] = {
        {{{"label", "w"}}, std::nullopt, std::nullopt, std::nullopt},
        {{{"label", "w"}, {"x", 10}, {"y", 20}},
         LogicalPosition{10, 20},
         std::nullopt,
         std::nullopt},
        {{{"label", "w"}, {"x", 10}}, std::nullopt, std::nullopt, std::nullopt},
        {{{"label", "w"}, {"y", 10}}, std::nullopt, std::nullopt, std::nullopt},
        {{{"label", "w"}, {"minWidth", 300}, {"min-height", 200}},
         std::nullopt,
         LogicalSize{300, 200},
         std::nullopt},
        {{{"label", "w"}, {"minWidth", 300}}, std::nullopt, std::nullopt, std::nullopt},
        {{{"label", "w"}, {"max-width", 900}, {"maxHeight", 700}},
         std::nullopt,
         std::nullopt,
         LogicalSize{900, 700}},
        {{{"label", "w"}, {"maxHeight", 700}}, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto record = read_window_record(c.options);
        ASSERT_TRUE(record.has_value()) << record.error();
        // All three helpers are checked for each row, so a pair that leaks into another one, such
        // as a minimum taken as a maximum, is noticed.
        EXPECT_EQ(initial_position(*record), c.position) << c.options.dump();
        EXPECT_EQ(minimum_size(*record), c.min) << c.options.dump();
        EXPECT_EQ(maximum_size(*record), c.max) << c.options.dump();
    }
}

}  // namespace
}  // namespace zelvarion::config
