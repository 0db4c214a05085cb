// The shells' window table: windows found by id and label in the order they were made, one label
// each, ids never given twice, and the last window gone ends the running loop, only then.
#include "platform/window_table.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zelvarion::webview {
namespace {

struct TestWindow {
    WindowId id = 0;
    std::string label;
};

struct Table {
    int quits = 0;
    WindowTable<TestWindow> windows{[this] { ++quits; }};

    WindowId open(const std::string& label) {
        auto window = std::make_unique<TestWindow>();
        window->id = windows.new_id();
        window->label = label;
        return windows.add(std::move(window)).id;
    }

    // Forgets the window of that label, or an id no window has when none has it.
    bool forget(const std::string& label) {
        const TestWindow* window = windows.find(label);
        return windows.forget(window != nullptr ? window->id : WindowId{999}) != nullptr;
    }
};

struct Case {
    const char* name;
    std::vector<std::string> opened;
    std::vector<std::string> forgotten;  // in this order, while the loop runs or before it
    bool while_running;
    std::vector<std::string> left;
    int quits;
    bool loop_entered;
};

TEST(WindowTable, TheLastWindowGoneEndsTheRunningLoopAndNothingElseDoes) {
    const Case cases[] = {
        {"the only window closes", {"main"}, {"main"}, true, {}, 1, true},
        {"one of two closes", {"main", "second"}, {"main"}, true, {"second"}, 0, true},
        {"both close, the newer first", {"main", "second"}, {"second", "main"}, true, {}, 1, true},
        {"an unknown window is forgotten", {"main"}, {"gone"}, true, {"main"}, 0, true},
        {"a window forgotten twice",
         {"main", "second"},
         {"second", "second"},
         true,
         {"main"},
         0,
         true},
        {"the last closes before the loop runs", {"main"}, {"main"}, false, {}, 0, false},
        {"no window at all", {}, {}, false, {}, 0, false},
        {"a window left open when the loop is asked to run",
         {"main"},
         {},
         false,
         {"main"},
         0,
         true},
    };
    for (const Case& c : cases) {
        Table table;
        for (const std::string& label : c.opened) table.open(label);
        bool entered = false;
        const auto forget_all = [&] {
            for (const std::string& label : c.forgotten) table.forget(label);
        };
        if (!c.while_running) forget_all();
        table.windows.run([&] {
            entered = true;
            if (c.while_running) forget_all();
        });
        EXPECT_EQ(table.windows.labels(), c.left) << c.name;
        EXPECT_EQ(table.quits, c.quits) << c.name;
        EXPECT_EQ(entered, c.loop_entered) << c.name;
        EXPECT_EQ(table.windows.empty(), c.left.empty()) << c.name;
    }
}

TEST(WindowTable, WindowsAreFoundByIdAndLabelInTheOrderTheyWereMade) {
    Table table;
    // Labels made in an order their sort would change, so the order seen is the making.
    const WindowId zeta = table.open("zeta");
    const WindowId alpha = table.open("alpha");
    const WindowId mid = table.open("mid");
    EXPECT_EQ(table.windows.labels(), (std::vector<std::string>{"zeta", "alpha", "mid"}));
    EXPECT_EQ(table.windows.ids(), (std::vector<WindowId>{zeta, alpha, mid}));
    std::vector<std::string> walked;
    for (const TestWindow& window : table.windows.windows()) walked.push_back(window.label);
    EXPECT_EQ(walked, table.windows.labels());

    ASSERT_NE(table.windows.find(alpha), nullptr);
    EXPECT_EQ(table.windows.find(alpha)->label, "alpha");
    ASSERT_NE(table.windows.find("mid"), nullptr);
    EXPECT_EQ(table.windows.find("mid")->id, mid);
    EXPECT_EQ(table.windows.find("Mid"), nullptr);  // labels are compared as they are
    EXPECT_EQ(table.windows.find(""), nullptr);
    EXPECT_EQ(table.windows.find(WindowId{0}), nullptr);
    EXPECT_EQ(table.windows.label_of(zeta), "zeta");
    EXPECT_EQ(table.windows.label_of(WindowId{0}), std::nullopt);

    // A handle carries the window's id and label and posts to the loop it was given.
    const auto handle = table.windows.handle("mid", nullptr);
    ASSERT_TRUE(handle);
    EXPECT_EQ(handle->id(), mid);
    EXPECT_EQ(handle->label(), "mid");
    EXPECT_EQ(handle->loop(), nullptr);
    EXPECT_FALSE(table.windows.handle("nobody", nullptr));

    auto gone = table.windows.forget(alpha);
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(gone->label, "alpha");  // the caller decides when a forgotten window is deleted
    EXPECT_EQ(table.windows.find(alpha), nullptr);
    EXPECT_EQ(table.windows.find("alpha"), nullptr);
    EXPECT_EQ(table.windows.label_of(alpha), std::nullopt);
    EXPECT_EQ(table.windows.labels(), (std::vector<std::string>{"zeta", "mid"}));
}

TEST(WindowTable, AnIdIsNeverGivenTwiceNotEvenAfterItsWindowIsGone) {
    Table table;
    const WindowId first = table.open("main");
    ASSERT_TRUE(table.forget("main"));
    const WindowId reserved = table.windows.new_id();  // a window that was never made
    const WindowId again = table.open("main");
    EXPECT_NE(first, again);
    EXPECT_NE(reserved, again);
    EXPECT_NE(first, reserved);
    EXPECT_NE(first, WindowId{0});  // no window has the id 0
}

TEST(WindowTable, ALabelAnOpenWindowHasIsRefused) {
    Table table;
    table.open("main");
    table.open("second");
    struct LabelCase {
        const char* label;
        std::optional<std::string> refusal;
    };
    const LabelCase cases[] = {
        {"main", "a window with label `main` already exists"},
        {"second", "a window with label `second` already exists"},
        {"third", std::nullopt},
        {"MAIN", std::nullopt},
        {"main ", std::nullopt},
    };
    for (const LabelCase& c : cases)
        EXPECT_EQ(table.windows.label_refusal(c.label), c.refusal) << c.label;
    ASSERT_TRUE(table.forget("main"));
    EXPECT_EQ(table.windows.label_refusal("main"), std::nullopt) << "free once its window is gone";
}

}  // namespace
}  // namespace zelvarion::webview
