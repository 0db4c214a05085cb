#include <gtest/gtest.h>

#include "shell/window_events.h"
#include "shell/window_of_run.h"

namespace zelvarion::shell {
namespace {

webview::WindowEvent event_of(webview::WindowEventKind kind) {
    webview::WindowEvent event{};
    event.kind = kind;
    event.width = 1400;
    event.height = 900;
    event.x = 10;
    event.y = 20;
    event.dark = true;
    event.paths = {"/tmp/Läufe/Ergebnis.csv"};
    event.scale = 2.0;
    return event;
}

TEST(PageEvents, EachWindowEventHasItsNameAndPayload) {
    using Kind = webview::WindowEventKind;
    const struct {
        Kind kind;
        std::string_view name;
        bridge::Json payload;
    } cases[] = {
        {Kind::CloseRequested, "kovra://close-requested", nullptr},
        {Kind::Destroyed, "kovra://destroyed", nullptr},
        {Kind::Resized, "kovra://resize", {{"width", 1400}, {"height", 900}}},
        {Kind::Moved, "kovra://move", {{"x", 10}, {"y", 20}}},
        {Kind::Focused, "kovra://focus", nullptr},
        {Kind::Blurred, "kovra://blur", nullptr},
        {Kind::ThemeChanged, "kovra://theme-changed", "dark"},
        {Kind::FileDropped, "kovra://file-drop", bridge::Json::array({"/tmp/Läufe/Ergebnis.csv"})},
        {Kind::FileDropHovered, "kovra://file-drop-hover",
         bridge::Json::array({"/tmp/Läufe/Ergebnis.csv"})},
        {Kind::FileDropCancelled, "kovra://file-drop-cancelled", nullptr},
        {Kind::ScaleChanged,
         "kovra://scale-change",
         {{"scaleFactor", 2.0}, {"size", {{"width", 1400}, {"height", 900}}}}},
    };
    for (const auto& [kind, name, payload] : cases) {
        const PageEvent page_event = page_event_for(event_of(kind));
        EXPECT_EQ(page_event.name, name);
        EXPECT_EQ(page_event.payload.dump(), payload.dump()) << name;
    }
    webview::WindowEvent light = event_of(Kind::ThemeChanged);
    light.dark = false;
    EXPECT_EQ(page_event_for(light).payload, "light");
}

TEST(PageEvents, ResizeAndMoveOnlyWhenTheyChangeSomething) {
    using Kind = webview::WindowEventKind;
    const auto at = [](Kind kind, std::int64_t a, std::int64_t b) {
        webview::WindowEvent event{};
        event.kind = kind;
        (kind == Kind::Moved ? event.x : event.width) = a;
        (kind == Kind::Moved ? event.y : event.height) = b;
        return event;
    };
    WindowsOfRun windows;
    const struct {
        webview::WindowId window;
        webview::WindowEvent event;
        bool passed_on;
    } steps[] = {
        {1, at(Kind::Resized, 800, 600), true},
        {1, at(Kind::Moved, 10, 20), true},
        {1, at(Kind::Resized, 800, 600), false},  // a configure that only moved the window
        {1, at(Kind::Moved, 30, 20), true},
        {1, at(Kind::Moved, 30, 20), false},
        {2, at(Kind::Resized, 800, 600), true},  // each window on its own
        {1, at(Kind::Resized, 800, 601), true},
        {1, at(Kind::Focused, 0, 0), true},  // other events always
        {1, at(Kind::Focused, 0, 0), true},
        {1, at(Kind::Destroyed, 0, 0), true},
        {1, at(Kind::Resized, 800, 601), true},  // a window with the same id starts afresh
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        EXPECT_EQ(windows.of(steps[i].window).geometry.changes_anything(steps[i].event),
                  steps[i].passed_on)
            << "step " << i;
        // As the run does: a destroyed window's entry goes.
        if (steps[i].event.kind == Kind::Destroyed) windows.drop(steps[i].window);
    }
}

}  // namespace
}  // namespace zelvarion::shell
