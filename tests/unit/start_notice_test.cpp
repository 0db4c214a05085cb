// When a start-up ends without the timing server answering, and what the notice then says: the
// words of the console line that told why, and that the window keeps waiting.
#include "console/start_notice.h"

#include <gtest/gtest.h>

#include "main/startup_sequence.h"

namespace zelvarion {
namespace {

struct Case {
    const char* name;
    bool running;
    std::expected<void, std::string> started;
    bool answers_in_time;
    std::optional<std::string> message;  // nullopt: no notice
};

const std::string INTRODUCTION = "Der Zeitmessserver konnte nicht gestartet werden:\n\n";
const std::string STILL_WAITING =
    "\n\nDas Fenster wartet weiter auf den Server und zeigt die Zeitmessung, sobald er antwortet.";

TEST(StartNotice, OnlyAStartThatLeftTheServerSilentIsToldAndInTheConsolesWords) {
    const Case cases[] = {
        {"already running", true, {}, true, std::nullopt},
        {"started and answering", false, {}, true, std::nullopt},
        {"server.js missing", false,
         std::unexpected(std::string("server.js nicht gefunden in \"/opt/zeit\"")), true,
         INTRODUCTION + "Fehler: server.js nicht gefunden in \"/opt/zeit\"" + STILL_WAITING},
        {"no runtime", false,
         std::unexpected(std::string("Fehler beim Starten: program not found")), true,
         INTRODUCTION + "Fehler: Fehler beim Starten: program not found" + STILL_WAITING},
        {"no answer in time",
         false,
         {},
         false,
         INTRODUCTION + "Server antwortet nicht nach 10 Sekunden" + STILL_WAITING},
    };
    for (const Case& c : cases) {
        std::string console;
        const ConsoleLog log([&](std::string_view bytes) { console += bytes; });
        const StartupOutcome outcome = run_startup_sequence(
            log, StartupSteps{.is_server_running = [&] { return c.running; },
                              .start_server = [&](const ConsoleLog&) { return c.started; },
                              .wait_for_server = [&] { return c.answers_in_time; }});
        const auto notice = start_notice(outcome.failure_line);
        ASSERT_EQ(notice.has_value(), c.message.has_value()) << c.name;
        if (!notice) continue;
        EXPECT_EQ(notice->title, "Zeitmessserver nicht erreichbar") << c.name;
        EXPECT_EQ(notice->message, *c.message) << c.name;
        // The line that said it is on the console too.
        EXPECT_NE(console.find(*outcome.failure_line + "\n"), std::string::npos) << c.name;
    }
}

}  // namespace
}  // namespace zelvarion
