#include "shell/server_watch.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <utility>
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

// A watch whose probe answers from a script and whose workers are run by hand.
struct Fixture {
    std::deque<bool> answers;
    int probes = 0;
    std::function<void()> during_probe = [] {};
    std::vector<webview::WindowId> sent_back;
    std::vector<std::string> lines;
    int workers_started = 0;
    std::vector<std::function<void()>> workers;
    ServerWatch watch{ServerWatch::Ports{
        .server_answers =
            [this] {
                ++probes;
                during_probe();
                const bool answer = answers.front();
                answers.pop_front();
                return answer;
            },
        .show_start_page = [this](webview::WindowId window) { sent_back.push_back(window); },
        .write_stderr_line = [this](std::string_view line) { lines.emplace_back(line); },
        .start_worker =
            [this](std::function<void()> work) {
                ++workers_started;
                workers.push_back(std::move(work));
            },
        .sleep = [](std::chrono::milliseconds) {},
    }};

    // Runs the workers started since the last call (the checking loop never ends: not it).
    void run_confirmations() {
        auto started = std::move(workers);
        workers.clear();
        for (auto& work : started) work();
    }
};

constexpr std::string_view NOT_REACHED_LINE =
    "[KOVRA] ⚠ Server-Seite http://localhost:8787/lauf nicht erreichbar (Could not connect: "
    "Connection refused) - zurück zur Startseite";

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

// Only a probe that finds nobody on the server's port sends the window back: a navigation that
// became a download or was dropped is reported as not reached while the server answers.
TEST(ServerWatch, AServerPageNotReachedShowsTheStartPageOnlyWhenTheServerDoesNotAnswer) {
    using Kind = webview::LoadFailure::Kind;
    const struct {
        std::string_view url;
        Kind kind;
        bool server_answers;
        bool taken;       // the engine's error page is not wanted
        bool start_page;  // and the window goes back
    } cases[] = {
        {"http://localhost:8787/lauf", Kind::NotReached, false, true, true},
        {"http://localhost:8787/lauf", Kind::NotReached, true, true, false},
        {"http://127.0.0.1:8787/lauf", Kind::NotReached, true, true, false},
        {"http://localhost:8787/lauf", Kind::Cancelled, false, false, false},
        {"http://localhost:8787/export.csv", Kind::Interrupted, false, false, false},
        {"http://localhost:8787/lauf", Kind::Refused, false, false, false},
        {"https://example.org/", Kind::NotReached, false, false, false},
        {"kovra://localhost/fehlt.html", Kind::NotReached, false, false, false},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.answers = {c.server_answers};
        f.watch.page_committed(7, "http://localhost:8787/");
        const int loop_workers = f.workers_started;
        f.workers.clear();
        const bool taken =
            f.watch.load_failed(7, c.url, {c.kind, "Could not connect: Connection refused"});
        EXPECT_EQ(taken, c.taken) << c.url;
        EXPECT_EQ(f.probes, 0) << "never probed on the event loop: " << c.url;
        EXPECT_EQ(f.workers_started - loop_workers, c.taken ? 1 : 0) << c.url;
        f.run_confirmations();
        EXPECT_EQ(f.probes, c.taken ? 1 : 0) << c.url;
        EXPECT_EQ(f.sent_back.size(), c.start_page ? 1u : 0u) << c.url;
        if (c.start_page) {
            EXPECT_EQ(f.lines, std::vector<std::string>{std::string(NOT_REACHED_LINE)});
        } else {
            EXPECT_TRUE(f.lines.empty()) << c.url << ": " << f.lines.front();
        }
    }
}

// What happens while the probe runs decides too: a window that moved on or closed stays as it
// is, a failure after the probe began gets a probe of its own, and a window the checks already
// sent back is not sent back twice.
TEST(ServerWatch, AFailureIsConfirmedForTheWindowAsItIsWhenTheProbeAnswers) {
    const webview::LoadFailure not_reached{webview::LoadFailure::Kind::NotReached,
                                           "Could not connect: Connection refused"};
    const struct {
        std::string_view name;
        std::function<void(ServerWatch&)> meanwhile;
        std::deque<bool> answers;  // the confirmations' probes, then the checks'
        std::vector<webview::WindowId> sent_back;
        int probes;
    } cases[] = {
        {"nothing", [](ServerWatch&) {}, {false}, {7}, 1},
        {"a new page commits",
         [](ServerWatch& w) { w.page_committed(7, "http://localhost:8787/ziel"); },
         {false},
         {},
         1},
        {"the start page commits",
         [](ServerWatch& w) { w.page_committed(7, "kovra://localhost/"); },
         {false},
         {},
         1},
        {"the window closes", [](ServerWatch& w) { w.window_destroyed(7); }, {false}, {}, 1},
        {"it fails again",
         [&](ServerWatch& w) { w.load_failed(7, "http://localhost:8787/lauf", not_reached); },
         {true, false},
         {7},
         2},
        {"another window fails",
         [&](ServerWatch& w) { w.load_failed(8, "http://localhost:8787/lauf", not_reached); },
         {false, true},
         {7},
         2},
        {"the checks send it back",
         [](ServerWatch& w) {
             w.check_once();
             w.check_once();
         },
         {false, false, false},
         {7},
         3},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.watch.page_committed(7, "http://localhost:8787/");
        f.workers.clear();
        f.answers = c.answers;
        bool once = false;
        f.during_probe = [&] {
            if (std::exchange(once, true)) return;
            c.meanwhile(f.watch);
        };
        f.watch.load_failed(7, "http://localhost:8787/lauf", not_reached);
        f.run_confirmations();
        EXPECT_TRUE(f.workers.empty()) << c.name << ": one worker confirms them all";
        EXPECT_EQ(f.sent_back, c.sent_back) << c.name;
        EXPECT_EQ(f.probes, c.probes) << c.name;
        EXPECT_EQ(f.lines.size(), c.sent_back.size()) << c.name;

        // Sent back or not, a later failure is confirmed afresh.
        f.answers = {false};
        f.watch.page_committed(7, "http://localhost:8787/");
        f.watch.load_failed(7, "http://localhost:8787/lauf", not_reached);
        f.run_confirmations();
        EXPECT_EQ(f.sent_back.size(), c.sent_back.size() + 1) << c.name;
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
    std::function<void()> confirm;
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
        .start_worker = [&](std::function<void()> work) { confirm = std::move(work); },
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
    answers = {false};
    watch.load_failed(3, "http://localhost:8787/lauf",
                      {webview::LoadFailure::Kind::NotReached, "x"});
    confirm();
    EXPECT_EQ(lost, (std::vector<webview::WindowId>{1, 2, 3}));
}

}  // namespace
}  // namespace zelvarion::shell
