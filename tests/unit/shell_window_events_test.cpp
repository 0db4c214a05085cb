#include <gtest/gtest.h>

#include "shell/window_events.h"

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

}  // namespace
}  // namespace zelvarion::shell
