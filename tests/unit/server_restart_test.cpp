// When the window offers to start a lost timing server again, and what a click on the offer
// does: the rules as scripts of what happens, each with what the notice and the launch saw.
#include "shell/server_restart.h"

#include <gtest/gtest.h>

#include <deque>
#include <sstream>
#include <string>
#include <vector>

#include "console/restart_notice.h"

namespace zelvarion::shell {
namespace {

using Kind = ServerStartOutcome::Kind;

// A restart whose clock, event loop and workers are run by the script, and whose ports write
// what they were asked into one transcript.
struct Fixture {
    explicit Fixture(bool start_notice_open, ServerStartOutcome outcome)
        : outcome(std::move(outcome)),
          slot(with_start_notice(start_notice_open)),
          restart(
              ServerRestart::Ports{
                  .show_notice =
                      [this](webview::WindowId window, const std::string& title,
                             const std::string& message, const std::string& button) {
                          EXPECT_EQ(title, "Zeitmessserver antwortet nicht");
                          EXPECT_EQ(button, "Zeitmessserver starten");
                          said.push_back("show " + std::to_string(window) + ": " + name(message));
                      },
                  .set_notice_message =
                      [this](const std::string& message) { said.push_back(name(message)); },
                  .close_notice = [this] { said.push_back("close"); },
                  .launch =
                      [this] {
                          said.push_back("launch");
                          return this->outcome;
                      },
                  .start_worker = [this](std::function<void()> work) { workers.push_back(work); },
                  .post_to_loop = [this](std::function<void()> work) { posted.push_back(work); },
                  .now = [this] { return ServerRestart::Clock::time_point{} + clock; },
              },
              slot) {}

    static NoticeSlot with_start_notice(bool open) {
        NoticeSlot slot;
        if (open) slot.show(NoticeSlot::Holder::StartNotice);
        return slot;
    }

    static std::string name(const std::string& message) {
        if (message == restart_notice::OFFER) return "offer";
        if (message == restart_notice::STARTING) return "starting";
        if (message == restart_notice::ALREADY_RUNNING) return "already running";
        if (message == restart_notice::STARTED) return "started";
        const std::string failed =
            restart_notice::not_answering("[KOVRA] ⚠ Server antwortet nicht nach 10 Sekunden");
        if (message == failed) return "not answering";
        return "? " + message;
    }

    // Steps, separated by ";": "at S" sets the clock to S seconds, "lost W", "silent",
    // "answer", "wants" (says whether probes are wanted), "loop" (runs the posted work),
    // "work" (runs the started workers), "page" (a server page shown), "click", "gone W",
    // "download" (a download's notice shown in the window).
    void run(const std::string& script) {
        std::istringstream steps(script);
        std::string step;
        while (std::getline(steps, step, ';')) {
            std::istringstream words(step);
            std::string word;
            words >> word;
            if (word == "at") {
                int seconds = 0;
                words >> seconds;
                clock = std::chrono::seconds(seconds);
            } else if (word == "lost" || word == "gone") {
                webview::WindowId window = 0;
                words >> window;
                if (word == "lost")
                    restart.server_lost(window);
                else
                    restart.window_destroyed(window);
            } else if (word == "silent" || word == "answer") {
                restart.checked(word == "answer");
            } else if (word == "wants") {
                said.push_back(restart.wants_checks() ? "wants checks" : "wants none");
            } else if (word == "loop") {
                run_all(posted);
            } else if (word == "work") {
                run_all(workers);
            } else if (word == "page") {
                restart.server_page_shown();
            } else if (word == "click") {
                restart.launch_clicked();
            } else if (word == "download") {
                slot.show(NoticeSlot::Holder::Downloads);  // a download's notice took the place
            } else {
                ADD_FAILURE() << "unknown step " << step;
            }
        }
    }

    static void run_all(std::deque<std::function<void()>>& queue) {
        while (!queue.empty()) {
            auto work = std::move(queue.front());
            queue.pop_front();
            work();
        }
    }

    ServerStartOutcome outcome;
    std::chrono::steady_clock::duration clock{};
    std::deque<std::function<void()>> workers, posted;
    std::vector<std::string> said;
    NoticeSlot slot;
    ServerRestart restart;
};

const ServerStartOutcome STARTED{Kind::Started, std::nullopt};
const ServerStartOutcome ALREADY{Kind::AlreadyRunning, std::nullopt};
const ServerStartOutcome SILENT{Kind::NotAnswering,
                                "[KOVRA] ⚠ Server antwortet nicht nach 10 Sekunden"};
// The offer, shown: a loss and five seconds without an answer.
const std::string OFFERED = "at 0; lost 7; at 5; silent; loop";

TEST(ServerRestart, WhenTheOfferComesAndWhatAClickDoes) {
    const struct {
        const char* name;
        bool start_notice_open;
        ServerStartOutcome outcome;
        std::string script;
        std::vector<std::string> said;
    } cases[] = {
        {"nothing lost, nothing offered or probed",
         false,
         STARTED,
         "wants; at 60; silent; loop; click; work; loop",
         {"wants none"}},
        {"offered once nobody answered for five seconds, and only once",
         false,
         STARTED,
         "at 0; wants; lost 7; wants; at 2; silent; at 4; silent; loop; wants; at 5; silent; loop;"
         " wants; at 9; silent; loop",
         {"wants none", "wants checks", "wants checks", "show 7: offer", "wants none"}},
        {"an answer starts the silence anew",
         false,
         STARTED,
         "at 0; lost 7; at 3; answer; at 4; silent; at 8; silent; loop; wants; at 9; silent; loop",
         {"wants checks", "show 7: offer"}},
        {"the server's page back before the offer was shown: none",
         false,
         STARTED,
         "at 0; lost 7; at 5; silent; page; loop; wants",
         {"wants none"}},
        {"the lost window closed: no offer",
         false,
         STARTED,
         "at 0; lost 7; gone 7; wants; at 5; silent; loop",
         {"wants none"}},
        {"another window closed: the offer stays",
         false,
         STARTED,
         "at 0; lost 7; gone 8; at 5; silent; loop",
         {"show 7: offer"}},
        {"a second window lost: one offer, for the first",
         false,
         STARTED,
         "at 0; lost 7; at 3; lost 8; at 5; silent; loop",
         {"show 7: offer"}},
        {"a click launches, and the notice says it started",
         false,
         STARTED,
         OFFERED + "; click; work; loop",
         {"show 7: offer", "starting", "launch", "started"}},
        {"a server that someone else started",
         false,
         ALREADY,
         OFFERED + "; click; work; loop",
         {"show 7: offer", "starting", "launch", "already running"}},
        {"a launch that left the server silent says why",
         false,
         SILENT,
         OFFERED + "; click; work; loop",
         {"show 7: offer", "starting", "launch", "not answering"}},
        {"clicks while a launch is under way do nothing",
         false,
         STARTED,
         OFFERED + "; click; click; work; click; loop",
         {"show 7: offer", "starting", "launch", "started"}},
        {"after a launch ended, a click launches again",
         false,
         SILENT,
         OFFERED + "; click; work; loop; click; work; loop",
         {"show 7: offer", "starting", "launch", "not answering", "starting", "launch",
          "not answering"}},
        {"the server's page back: the notice closes, and the launch's end says nothing",
         false,
         STARTED,
         OFFERED + "; click; work; page; loop",
         {"show 7: offer", "starting", "launch", "close"}},
        {"a click after the notice closed does nothing",
         false,
         STARTED,
         OFFERED + "; page; click; work; loop",
         {"show 7: offer", "close"}},
        {"a later loss is offered anew",
         false,
         STARTED,
         OFFERED + "; page; at 20; lost 7; at 25; silent; loop",
         {"show 7: offer", "close", "show 7: offer"}},
        {"the page back and the window lost again before the first offer ran: only the second",
         false,
         STARTED,
         "at 0; lost 7; at 5; silent; page; at 10; lost 8; at 15; silent; loop",
         {"show 8: offer"}},
        {"a launch ends after a new notice: the new one is not told",
         false,
         STARTED,
         OFFERED + "; click; page; at 20; lost 7; at 25; silent; loop; work; loop",
         {"show 7: offer", "starting", "close", "show 7: offer", "launch"}},
        {"a download's notice in the offer's place: the launch's end says nothing",
         false,
         STARTED,
         OFFERED + "; click; download; work; loop; click; page",
         {"show 7: offer", "starting", "launch"}},
        {"a download's notice in the start notice's place stays with the server's page",
         true,
         STARTED,
         "download; page",
         {}},
        {"the start notice closes with the server's page, once",
         true,
         STARTED,
         "page; page",
         {"close"}},
        {"no notice: nothing to close", false, STARTED, "page", {}},
    };
    for (const auto& c : cases) {
        Fixture f(c.start_notice_open, c.outcome);
        f.run(c.script);
        EXPECT_EQ(f.said, c.said) << c.name;
    }
}

}  // namespace
}  // namespace zelvarion::shell
