// What a window hears when the system's theme setting changes: the theme its getter answers,
// and only when that answer changes.
#include "platform/window_theme.h"

#include <gtest/gtest.h>

namespace zelvarion::webview {
namespace {

struct Case {
    const char* name;
    std::optional<ThemeName> own;
    bool was_dark;
    bool is_dark;
    std::optional<ThemeName> heard;
};

TEST(WindowTheme, AWindowHearsItsOwnThemeOnlyWhenItChanges) {
    const Case cases[] = {
        {"following, light to dark", std::nullopt, false, true, ThemeName::Dark},
        {"following, dark to light", std::nullopt, true, false, ThemeName::Light},
        {"following, another light theme", std::nullopt, false, false, std::nullopt},
        {"following, another dark theme", std::nullopt, true, true, std::nullopt},
        {"its own dark, system to dark", ThemeName::Dark, false, true, std::nullopt},
        {"its own dark, system to light", ThemeName::Dark, true, false, std::nullopt},
        {"its own light, system to dark", ThemeName::Light, false, true, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(theme_change_heard(c.own, c.was_dark, c.is_dark), c.heard) << c.name;
    }
}

}  // namespace
}  // namespace zelvarion::webview
