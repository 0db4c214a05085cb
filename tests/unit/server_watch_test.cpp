#include "shell/server_watch.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace zelvarion::shell {
namespace {

TEST(ServerWatch, TimingServerPages) {
    const struct {
        std::string_view url;
        bool server;
    } cases[] = {
        {"http://localhost:8787/", true},
        {"http://LOCALHOST:8787/lauf/3?x=1", true},
        {"http://127.0.0.1:8787/", true},
        {"https://localhost:8787/", false},
        {"http://localhost/", false},
        {"http://localhost:8788/", false},
        {"http://example.org:8787/", false},
        {"kovra://localhost/", false},
        {"about:blank", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_timing_server_page(c.url), c.server) << c.url;
}

// A watch whose probe answers from a script and whose worker is started by hand.
struct Fixture {
    std::deque<bool> answers;
    int probes = 0;
    std::vector<webview::WindowId> sent_back;
    std::vector<std::string> lines;
    int workers_started = 0;
    ServerWatch watch{ServerWatch::Ports{
        .server_answers =
            [this] {
                ++probes;
                const bool answer = answers.front();
                answers.pop_front();
                return answer;
            },
        .show_start_page = [this](webview::WindowId window) { sent_back.push_back(window); },
        .write_stderr_line = [this](std::string_view line) { lines.emplace_back(line); },
        .start_worker = [this](std::function<void()>) { ++workers_started; },
        .sleep = [](std::chrono::milliseconds) {},
    }};
};

TEST(ServerWatch, TwoFailedChecksInARowSendTheWindowBack) {
    Fixture f;
    f.watch.check_once();
    EXPECT_EQ(f.probes, 0) << "nothing watched, nothing probed";
    EXPECT_EQ(f.workers_started, 0) << "no worker before a server page";

    f.watch.page_committed(1, "http://localhost:8787/");
    f.watch.page_committed(1, "http://localhost:8787/lauf");
    EXPECT_EQ(f.workers_started, 1);
    f.answers = {false, true, false, false};
    f.watch.check_once();
    f.watch.check_once();  // a success resets the count
    f.watch.check_once();
    EXPECT_TRUE(f.sent_back.empty());
    f.watch.check_once();
    EXPECT_EQ(f.sent_back, std::vector<webview::WindowId>{1});
    ASSERT_EQ(f.lines.size(), 1u);
    EXPECT_EQ(f.lines[0],
              "[KOVRA] ⚠ Server antwortet nicht mehr (2 Prüfungen ohne Antwort) - zurück zur "
              "Startseite");

    // Sent back once: the start page is not watched.
    f.watch.page_committed(1, "kovra://localhost/");
    f.watch.check_once();
    EXPECT_EQ(f.probes, 4);
}

TEST(ServerWatch, OwnPagesAndClosedWindowsAreNeverWatched) {
    Fixture f;
    f.watch.page_committed(1, "http://localhost:8787/");
    f.watch.page_committed(1, "kovra://localhost/ergebnisse.html");
    f.watch.page_committed(2, "http://localhost:8787/");
    f.watch.window_destroyed(2);
    f.watch.check_once();
    EXPECT_EQ(f.probes, 0);
    EXPECT_TRUE(f.sent_back.empty());
}

TEST(ServerWatch, AServerPageThatIsNotReachedShowsTheStartPage) {
    using Kind = webview::LoadFailure::Kind;
    const struct {
        std::string_view url;
        Kind kind;
        bool start_page;
    } cases[] = {
        {"http://localhost:8787/lauf", Kind::NotReached, true},
        {"http://localhost:8787/lauf", Kind::Cancelled, false},
        {"http://localhost:8787/export.csv", Kind::Interrupted, false},
        {"http://localhost:8787/lauf", Kind::Refused, false},
        {"https://example.org/", Kind::NotReached, false},
        {"kovra://localhost/fehlt.html", Kind::NotReached, false},
    };
    for (const auto& c : cases) {
        Fixture f;
        const bool handled =
            f.watch.load_failed(7, c.url, {c.kind, "Could not connect: Connection refused"});
        EXPECT_EQ(handled, c.start_page) << c.url;
        EXPECT_EQ(f.sent_back.size(), c.start_page ? 1u : 0u) << c.url;
        if (c.start_page) {
            ASSERT_EQ(f.lines.size(), 1u);
            EXPECT_EQ(f.lines[0],
                      "[KOVRA] ⚠ Server-Seite http://localhost:8787/lauf nicht "
                      "erreichbar (Could not connect: Connection refused) - zurück "
                      "zur Startseite");
        }
    }
}

// The restart offer hears of every window sent back, and gets the probes it asks for also when
// no page of the server is shown.
TEST(ServerWatch, TheRestartOfferHearsOfLossesAndGetsItsProbes) {
    std::deque<bool> answers;
    int probes = 0;
    std::vector<webview::WindowId> sent_back, lost;
    bool wants = false;
    std::vector<bool> heard;
    ServerWatch watch{ServerWatch::Ports{
        .server_answers =
            [&] {
                ++probes;
                const bool answer = answers.front();
                answers.pop_front();
                return answer;
            },
        .show_start_page = [&](webview::WindowId window) { sent_back.push_back(window); },
        .write_stderr_line = [](std::string_view) {},
        .start_worker = [](std::function<void()>) {},
        .sleep = [](std::chrono::milliseconds) {},
        .server_lost = [&](webview::WindowId window) { lost.push_back(window); },
        .restart_wants_checks = [&] { return wants; },
        .restart_checked = [&](bool answered) { heard.push_back(answered); },
    }};

    watch.page_committed(1, "http://localhost:8787/");
    watch.page_committed(2, "http://localhost:8787/");
    answers = {false, false};
    watch.check_once();
    watch.check_once();
    EXPECT_EQ(sent_back, (std::vector<webview::WindowId>{1, 2}));
    EXPECT_EQ(lost, (std::vector<webview::WindowId>{1, 2}));
    EXPECT_TRUE(heard.empty()) << "probes the offer did not ask for are not its";

    watch.check_once();
    EXPECT_EQ(probes, 2) << "nothing watched and no offer waiting: no probe";
    wants = true;
    answers = {false, true};
    watch.check_once();
    watch.check_once();
    EXPECT_EQ(heard, (std::vector<bool>{false, true}));

    wants = false;
    watch.load_failed(3, "http://localhost:8787/lauf",
                      {webview::LoadFailure::Kind::NotReached, "x"});
    EXPECT_EQ(lost, (std::vector<webview::WindowId>{1, 2, 3}));
}

}  // namespace
}  // namespace zelvarion::shell
