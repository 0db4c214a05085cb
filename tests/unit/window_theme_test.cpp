// What a window hears when the system's theme setting changes: the theme its getter answers,
// and only when that answer changes; and the colour scheme the pages of all windows share.
#include "platform/window_theme.h"

#include <gtest/gtest.h>

#include <vector>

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

struct SharedCase {
    const char* name;
    std::vector<std::optional<ThemeName>> own;
    std::optional<ThemeName> shared;
};

TEST(WindowTheme, ThePagesShareAThemeOnlyWhereEveryWindowHasIt) {
    const auto dark = ThemeName::Dark;
    const auto light = ThemeName::Light;
    const SharedCase cases[] = {
        {"no windows", {}, std::nullopt},
        {"one following the system", {std::nullopt}, std::nullopt},
        {"one of its own", {dark}, dark},
        {"all dark", {dark, dark, dark}, dark},
        {"all light", {light, light}, light},
        {"dark and light", {dark, light}, std::nullopt},
        {"one following, one dark", {std::nullopt, dark}, std::nullopt},
        {"dark, then one following", {dark, dark, std::nullopt}, std::nullopt},
    };
    for (const SharedCase& c : cases) {
        EXPECT_EQ(shared_page_theme(c.own), c.shared) << c.name;
    }
}

}  // namespace
}  // namespace zelvarion::webview
