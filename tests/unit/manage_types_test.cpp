// The table of a window's manage types: the names a page sends, in their documented order, each
// read back to a type of its own, and the allowlist setting each one answers to.
#include "platform/manage_types.h"

#include <gtest/gtest.h>

#include <set>
#include <string_view>

namespace zelvarion::webview {
namespace {

// The documented order, which the refusal of an unknown type lists, and the allowlist setting
// each type answers to (28 have a setting of their own; the questions and a few setters answer
// to the whole group).
constexpr ManageSetting GROUP = ManageSetting::Window;
constexpr ManageSetting OWN = ManageSetting::Own;
constexpr ManageSetting BOTH = ManageSetting::MaximizeAndUnmaximize;
struct Documented {
    std::string_view name;
    ManageSetting setting;
};
constexpr Documented DOCUMENTED[] = {
    {"scaleFactor", GROUP},
    {"innerPosition", GROUP},
    {"outerPosition", GROUP},
    {"innerSize", GROUP},
    {"outerSize", GROUP},
    {"isFullscreen", GROUP},
    {"isMinimized", GROUP},
    {"isMaximized", GROUP},
    {"isFocused", GROUP},
    {"isDecorated", GROUP},
    {"isResizable", GROUP},
    {"isMaximizable", GROUP},
    {"isMinimizable", GROUP},
    {"isClosable", GROUP},
    {"isVisible", GROUP},
    {"title", GROUP},
    {"currentMonitor", GROUP},
    {"primaryMonitor", GROUP},
    {"availableMonitors", GROUP},
    {"theme", GROUP},
    {"center", OWN},
    {"requestUserAttention", OWN},
    {"setResizable", OWN},
    {"setMaximizable", GROUP},
    {"setMinimizable", GROUP},
    {"setClosable", GROUP},
    {"setTitle", OWN},
    {"maximize", OWN},
    {"unmaximize", OWN},
    {"toggleMaximize", BOTH},
    {"minimize", OWN},
    {"unminimize", OWN},
    {"show", OWN},
    {"hide", OWN},
    {"close", OWN},
    {"setDecorations", OWN},
    {"setAlwaysOnTop", OWN},
    {"setContentProtected", OWN},
    {"setSize", OWN},
    {"setMinSize", OWN},
    {"setMaxSize", OWN},
    {"setPosition", OWN},
    {"setFullscreen", OWN},
    {"setFocus", GROUP},
    {"setIcon", OWN},
    {"setSkipTaskbar", OWN},
    {"setCursorGrab", OWN},
    {"setCursorVisible", OWN},
    {"setCursorIcon", OWN},
    {"setCursorPosition", OWN},
    {"setIgnoreCursorEvents", OWN},
    {"startDragging", OWN},
    {"print", OWN},
    {"__toggleMaximize", BOTH},
};

TEST(ManageTypes, EveryDocumentedNameReadsBackToATypeOfItsOwn) {
    ASSERT_EQ(MANAGE_TYPE_NAMES.size(), std::size(DOCUMENTED));
    std::set<ManageType> types;
    for (std::size_t at = 0; at < std::size(DOCUMENTED); ++at) {
        const auto& [name, setting] = DOCUMENTED[at];
        EXPECT_EQ(MANAGE_TYPE_NAMES[at], name) << at;
        const ManageRow* row = manage_row(name);
        ASSERT_NE(row, nullptr) << name;
        EXPECT_EQ(row, &MANAGE_TYPES[at]) << name;
        EXPECT_EQ(row->name, name);
        EXPECT_EQ(row->setting, setting) << name;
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

}  // namespace
}  // namespace zelvarion::webview
