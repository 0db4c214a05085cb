// The table of a window's manage types: the names a page sends, in their documented order, each
// read back to a type of its own, and the allowlist setting each one answers to.
#include "platform/manage_types.h"

#include <gtest/gtest.h>

#include <set>
#include <string_view>
#include <vector>

namespace zelvarion::webview {
namespace {

// The documented order, which the refusal of an unknown type lists.
constexpr std::string_view DOCUMENTED[] = {
    "scaleFactor",
    "innerPosition",
    "outerPosition",
    "innerSize",
    "outerSize",
    "isFullscreen",
    "isMinimized",
    "isMaximized",
    "isFocused",
    "isDecorated",
    "isResizable",
    "isMaximizable",
    "isMinimizable",
    "isClosable",
    "isVisible",
    "title",
    "currentMonitor",
    "primaryMonitor",
    "availableMonitors",
    "theme",
    "center",
    "requestUserAttention",
    "setResizable",
    "setMaximizable",
    "setMinimizable",
    "setClosable",
    "setTitle",
    "maximize",
    "unmaximize",
    "toggleMaximize",
    "minimize",
    "unminimize",
    "show",
    "hide",
    "close",
    "setDecorations",
    "setAlwaysOnTop",
    "setContentProtected",
    "setSize",
    "setMinSize",
    "setMaxSize",
    "setPosition",
    "setFullscreen",
    "setFocus",
    "setIcon",
    "setSkipTaskbar",
    "setCursorGrab",
    "setCursorVisible",
    "setCursorIcon",
    "setCursorPosition",
    "setIgnoreCursorEvents",
    "startDragging",
    "print",
    "__toggleMaximize",
};

TEST(ManageTypes, EveryDocumentedNameReadsBackToATypeOfItsOwn) {
    ASSERT_EQ(MANAGE_TYPE_NAMES.size(), std::size(DOCUMENTED));
    std::set<ManageType> types;
    for (std::size_t at = 0; at < std::size(DOCUMENTED); ++at) {
        EXPECT_EQ(MANAGE_TYPE_NAMES[at], DOCUMENTED[at]) << at;
        const ManageRow* row = manage_row(DOCUMENTED[at]);
        ASSERT_NE(row, nullptr) << DOCUMENTED[at];
        EXPECT_EQ(row->name, DOCUMENTED[at]);
        EXPECT_EQ(row, &MANAGE_TYPES[at]) << DOCUMENTED[at];
        types.insert(row->type);
    }
    EXPECT_EQ(types.size(), std::size(DOCUMENTED));
    // Two names the reader and the window backends tell apart by type.
    EXPECT_EQ(manage_row("toggleMaximize")->type, ManageType::ToggleMaximize);
    EXPECT_EQ(manage_row("__toggleMaximize")->type, ManageType::ToggleMaximizeIfResizable);
}

TEST(ManageTypes, NamesAreMatchedExactly) {
    for (const std::string_view name : {"", "ScaleFactor", "scalefactor", "scaleFactor ",
                                        "__toggleDevtools", "createWebview", "toggle"}) {
        EXPECT_EQ(manage_row(name), nullptr) << name;
    }
    EXPECT_EQ(manage_row(std::string_view("setTitle\0", 9)), nullptr);
}

TEST(ManageTypes, AllowlistSettingsOfTheTypes) {
    const std::vector<std::string_view> own_setting = {
        "center",
        "requestUserAttention",
        "setResizable",
        "setTitle",
        "maximize",
        "unmaximize",
        "minimize",
        "unminimize",
        "show",
        "hide",
        "close",
        "setDecorations",
        "setAlwaysOnTop",
        "setContentProtected",
        "setSize",
        "setMinSize",
        "setMaxSize",
        "setPosition",
        "setFullscreen",
        "setIcon",
        "setSkipTaskbar",
        "setCursorGrab",
        "setCursorVisible",
        "setCursorIcon",
        "setCursorPosition",
        "setIgnoreCursorEvents",
        "startDragging",
        "print",
    };
    const std::vector<std::string_view> maximize_and_unmaximize = {"toggleMaximize",
                                                                   "__toggleMaximize"};
    std::vector<std::string_view> own;
    std::vector<std::string_view> both;
    for (const ManageRow& row : MANAGE_TYPES) {
        if (row.setting == ManageSetting::Own) own.push_back(row.name);
        if (row.setting == ManageSetting::MaximizeAndUnmaximize) both.push_back(row.name);
    }
    EXPECT_EQ(own, own_setting);
    EXPECT_EQ(both, maximize_and_unmaximize);
    // The rest, the questions among them, answer to the whole group.
    for (const std::string_view name :
         {"scaleFactor", "isMaximized", "title", "theme", "setMaximizable", "setMinimizable",
          "setClosable", "setFocus"}) {
        EXPECT_EQ(manage_row(name)->setting, ManageSetting::Window) << name;
    }
}

}  // namespace
}  // namespace zelvarion::webview
