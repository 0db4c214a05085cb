// The types a page may ask of a window ("manage") as one table, in their documented order:
// the enum, the names a page sends and the allowlist setting each one answers to are all
// read from it, so a type is added or renamed in one row.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

// ROW(enumerator, name on the wire, the allowlist setting that enables it)
// clang-format off
#define ZELVARION_MANAGE_TYPES(ROW) \
    ROW(ScaleFactor,               "scaleFactor",           Window) \
    ROW(InnerPosition,             "innerPosition",         Window) \
    ROW(OuterPosition,             "outerPosition",         Window) \
    ROW(InnerSize,                 "innerSize",             Window) \
    ROW(OuterSize,                 "outerSize",             Window) \
    ROW(IsFullscreen,              "isFullscreen",          Window) \
    ROW(IsMinimized,               "isMinimized",           Window) \
    ROW(IsMaximized,               "isMaximized",           Window) \
    ROW(IsFocused,                 "isFocused",             Window) \
    ROW(IsDecorated,               "isDecorated",           Window) \
    ROW(IsResizable,               "isResizable",           Window) \
    ROW(IsMaximizable,             "isMaximizable",         Window) \
    ROW(IsMinimizable,             "isMinimizable",         Window) \
    ROW(IsClosable,                "isClosable",            Window) \
    ROW(IsVisible,                 "isVisible",             Window) \
    ROW(Title,                     "title",                 Window) \
    ROW(CurrentMonitor,            "currentMonitor",        Window) \
    ROW(PrimaryMonitor,            "primaryMonitor",        Window) \
    ROW(AvailableMonitors,         "availableMonitors",     Window) \
    ROW(Theme,                     "theme",                 Window) \
    ROW(Center,                    "center",                Own) \
    ROW(RequestUserAttention,      "requestUserAttention",  Own) \
    ROW(SetResizable,              "setResizable",          Own) \
    ROW(SetMaximizable,            "setMaximizable",        Window) \
    ROW(SetMinimizable,            "setMinimizable",        Window) \
    ROW(SetClosable,               "setClosable",           Window) \
    ROW(SetTitle,                  "setTitle",              Own) \
    ROW(Maximize,                  "maximize",              Own) \
    ROW(Unmaximize,                "unmaximize",            Own) \
    ROW(ToggleMaximize,            "toggleMaximize",        MaximizeAndUnmaximize) \
    ROW(Minimize,                  "minimize",              Own) \
    ROW(Unminimize,                "unminimize",            Own) \
    ROW(Show,                      "show",                  Own) \
    ROW(Hide,                      "hide",                  Own) \
    ROW(Close,                     "close",                 Own) \
    ROW(SetDecorations,            "setDecorations",        Own) \
    ROW(SetAlwaysOnTop,            "setAlwaysOnTop",        Own) \
    ROW(SetContentProtected,       "setContentProtected",   Own) \
    ROW(SetSize,                   "setSize",               Own) \
    ROW(SetMinSize,                "setMinSize",            Own) \
    ROW(SetMaxSize,                "setMaxSize",            Own) \
    ROW(SetPosition,               "setPosition",           Own) \
    ROW(SetFullscreen,             "setFullscreen",         Own) \
    ROW(SetFocus,                  "setFocus",              Window) \
    ROW(SetIcon,                   "setIcon",               Own) \
    ROW(SetSkipTaskbar,            "setSkipTaskbar",        Own) \
    ROW(SetCursorGrab,             "setCursorGrab",         Own) \
    ROW(SetCursorVisible,          "setCursorVisible",      Own) \
    ROW(SetCursorIcon,             "setCursorIcon",         Own) \
    ROW(SetCursorPosition,         "setCursorPosition",     Own) \
    ROW(SetIgnoreCursorEvents,     "setIgnoreCursorEvents", Own) \
    ROW(StartDragging,             "startDragging",         Own) \
    ROW(Print,                     "print",                 Own) \
    ROW(ToggleMaximizeIfResizable, "__toggleMaximize",      MaximizeAndUnmaximize)
// clang-format on

namespace zelvarion::webview {

enum class ManageType {
#define ZELVARION_MANAGE_ENUMERATOR(type, name, setting) type,
    ZELVARION_MANAGE_TYPES(ZELVARION_MANAGE_ENUMERATOR)
#undef ZELVARION_MANAGE_ENUMERATOR
};

// What the allowlist calls the setting of a type: the whole "window" group, a setting of the
// type's own name ("window > setTitle"), or maximize and unmaximize together (the toggles).
enum class ManageSetting { Window, Own, MaximizeAndUnmaximize };

struct ManageRow {
    ManageType type;
    std::string_view name;
    ManageSetting setting;
};

inline constexpr std::array MANAGE_TYPES = {
#define ZELVARION_MANAGE_ROW(type, name, setting) \
    ManageRow{ManageType::type, name, ManageSetting::setting},
    ZELVARION_MANAGE_TYPES(ZELVARION_MANAGE_ROW)
#undef ZELVARION_MANAGE_ROW
};

// The names in the table's order, as a reader lists what it accepts.
inline constexpr auto MANAGE_TYPE_NAMES = [] {
    std::array<std::string_view, MANAGE_TYPES.size()> names{};
    for (std::size_t at = 0; at < MANAGE_TYPES.size(); ++at) names[at] = MANAGE_TYPES[at].name;
    return names;
}();

// The row of a name a page sent, or none for a name that is no manage type.
constexpr const ManageRow* manage_row(std::string_view name) {
    for (const ManageRow& row : MANAGE_TYPES) {
        if (row.name == name) return &row;
    }
    return nullptr;
}

}  // namespace zelvarion::webview
