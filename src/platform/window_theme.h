// Which theme a window has, and what a window hears when the system's theme changes: both
// backends answer the theme getter and send "kovra://theme-changed" by these rules. Where the
// engine keeps one colour scheme for the pages of every window, the scheme they share.
#pragma once

#include <optional>
#include <span>

#include "platform/window_operations.h"

namespace zelvarion::webview {

// The window's own theme, or the system's when it has none.
inline ThemeName window_theme(std::optional<ThemeName> own, bool system_dark) {
    return own.value_or(system_dark ? ThemeName::Dark : ThemeName::Light);
}

// After the system's theme setting changed: the theme the window hears of, or nothing when its
// getter answers as before (a theme of its own, or another theme of the same shade).
inline std::optional<ThemeName> theme_change_heard(std::optional<ThemeName> own,
                                                   bool system_was_dark, bool system_is_dark) {
    const ThemeName now = window_theme(own, system_is_dark);
    if (now == window_theme(own, system_was_dark)) return std::nullopt;
    return now;
}

// The colour scheme for pages of every window where the engine keeps one for all of them: the
// windows' own theme where all of them have the same one, else none (the system's), since a
// scheme set for one window would be every other window's too. No windows: none.
inline std::optional<ThemeName> shared_page_theme(std::span<const std::optional<ThemeName>> own) {
    if (own.empty()) return std::nullopt;
    for (const std::optional<ThemeName>& theme : own) {
        if (theme != own.front()) return std::nullopt;
    }
    return own.front();
}

}  // namespace zelvarion::webview
