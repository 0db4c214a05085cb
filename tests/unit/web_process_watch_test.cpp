#include "shell/web_process_watch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/window_of_run.h"

namespace zelvarion::shell {
namespace {

using namespace std::chrono_literals;

struct Fixture {
    std::vector<std::string> lines;
    std::vector<webview::WindowId> reloaded;
    std::vector<std::string> fatal;
    std::chrono::steady_clock::time_point clock{};
    WindowsOfRun windows;
    WebProcessWatch watch{WebProcessWatch::Ports{
        .write_stderr_line = [this](std::string_view line) { lines.emplace_back(line); },
        .reload = [this](webview::WindowId window) { reloaded.push_back(window); },
        .fatal = [this](std::string_view description) { fatal.emplace_back(description); },
        .now = [this] { return clock; },
    }};

    // The watch as the run calls it, with the window's record from the run's table.
    void committed(webview::WindowId window) {
        watch.page_committed(windows.of(window).web_process);
    }
    void ended(webview::WindowId window, std::string_view label, webview::WebProcessEnd why) {
        watch.web_process_ended(windows.of(window).web_process, window, label, why);
    }
    void unresponsive(webview::WindowId window, std::string_view label) {
        watch.web_process_unresponsive(windows.of(window).web_process, label);
    }
};

TEST(WebProcessWatch, AnEndedProcessIsReportedAndThePageReloaded) {
    Fixture f;
    f.committed(1);
    f.ended(1, "main", webview::WebProcessEnd::Crashed);
    f.ended(1, "main", webview::WebProcessEnd::OutOfMemory);
    EXPECT_EQ(f.reloaded, (std::vector<webview::WindowId>{1, 1}));
    EXPECT_EQ(f.lines, (std::vector<std::string>{
                           "[KOVRA] ⚠ Web-Prozess des Fensters `main` abgestürzt - Seite wird neu "
                           "geladen",
                           "[KOVRA] ⚠ Web-Prozess des Fensters `main` Speichergrenze erreicht - "
                           "Seite wird neu geladen"}));
    EXPECT_TRUE(f.fatal.empty());
}

TEST(WebProcessWatch, AProcessThatKeepsEndingIsNotRestartedForEver) {
    Fixture f;
    f.committed(1);
    for (int i = 0; i < MAX_RELOADS_IN_A_ROW; ++i) {
        f.ended(1, "main", webview::WebProcessEnd::Crashed);
        f.clock += 5s;
    }
    f.ended(1, "main", webview::WebProcessEnd::Crashed);
    EXPECT_EQ(f.reloaded.size(), static_cast<std::size_t>(MAX_RELOADS_IN_A_ROW));
    EXPECT_EQ(f.lines.back(),
              "[KOVRA] ✗ Web-Prozess des Fensters `main` abgestürzt, zum 6. Mal in einer Minute - "
              "Seite wird nicht mehr neu geladen");
    // Once the earlier ends are a minute old, a new end reloads again.
    f.clock += RELOAD_WINDOW;
    f.ended(1, "main", webview::WebProcessEnd::Crashed);
    EXPECT_EQ(f.reloaded.size(), static_cast<std::size_t>(MAX_RELOADS_IN_A_ROW) + 1);
}

TEST(WebProcessWatch, AWebViewThatNeverShowedAPageCannotStart) {
    Fixture f;
    f.committed(2);
    f.ended(1, "main", webview::WebProcessEnd::Crashed);
    EXPECT_EQ(f.fatal, std::vector<std::string>{
                           "Web-Prozess endete, bevor er eine Seite zeigte (abgestürzt)"});
    EXPECT_TRUE(f.reloaded.empty());
    // A closed window is forgotten: its id starts afresh.
    f.windows.drop(2);
    f.ended(2, "zweites", webview::WebProcessEnd::Crashed);
    EXPECT_EQ(f.fatal.size(), 2u);
}

TEST(WebProcessWatch, ABusyPageIsSaidOnceAndNotReloaded) {
    Fixture f;
    f.committed(1);
    for (int i = 0; i < 3; ++i) f.unresponsive(1, "main");
    EXPECT_EQ(f.lines, std::vector<std::string>{
                           "[KOVRA] ⚠ Web-Prozess des Fensters `main` antwortet nicht - Seite "
                           "bleibt geladen"});
    EXPECT_TRUE(f.reloaded.empty());
    EXPECT_TRUE(f.fatal.empty());
    // The next document may hang again, and is said again.
    f.committed(1);
    f.unresponsive(1, "main");
    EXPECT_EQ(f.lines.size(), 2u);
}

TEST(WebProcessWatch, ALostBrowserIsSaidAndCountedButTheShellRestoresThePage) {
    Fixture f;
    f.committed(1);
    f.ended(1, "main", webview::WebProcessEnd::BrowserLost);
    EXPECT_EQ(f.lines, std::vector<std::string>{
                           "[KOVRA] ⚠ Web-Prozess des Fensters `main` abgestürzt - Seite wird neu "
                           "geladen"});
    EXPECT_TRUE(f.reloaded.empty());
}

}  // namespace
}  // namespace zelvarion::shell
