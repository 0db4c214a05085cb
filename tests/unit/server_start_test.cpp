// Getting the timing server to answer: what the start-up does, and what a launch from the window
// does again, with the same console lines.
#include "server/server_start.h"

#include <gtest/gtest.h>

#include "console/console_lines.h"
#include "main/startup_sequence.h"

namespace zelvarion {
namespace {

TEST(ServerStart, TheStartUpAndALaunchFromTheWindowSayTheSameAndEndAlike) {
    using Kind = ServerStartOutcome::Kind;
    const std::string probe = "[KOVRA] Prüfe Server-Status auf Port 8787...\n";
    const std::string started =
        "[KOVRA] Starte Server mit: node\n[KOVRA] Server-Script: "
        "\"/opt/zeit/server.js\"\n[KOVRA] Server gestartet (PID: 4711)\n";
    const struct {
        const char* name;
        bool running;
        std::expected<void, std::string> start;
        bool answers_in_time;
        Kind kind;
        std::optional<std::string> failure_line;
        std::string lines;
    } cases[] = {
        {"already running",
         true,
         {},
         true,
         Kind::AlreadyRunning,
         std::nullopt,
         probe + "[KOVRA] ✓ Server läuft bereits!\n"},
        {"started and answering",
         false,
         {},
         true,
         Kind::Started,
         std::nullopt,
         probe + "[KOVRA] Server läuft nicht - starte...\n" + started +
             "[KOVRA] Server-Prozess gestartet, warte auf Verbindung...\n"
             "[KOVRA] ✓ Server ist bereit!\n"},
        {"started, no answer",
         false,
         {},
         false,
         Kind::NotAnswering,
         "[KOVRA] ⚠ Server antwortet nicht nach 10 Sekunden",
         probe + "[KOVRA] Server läuft nicht - starte...\n" + started +
             "[KOVRA] Server-Prozess gestartet, warte auf Verbindung...\n"
             "[KOVRA] ⚠ Server antwortet nicht nach 10 Sekunden\n"
             "[KOVRA] Versuche trotzdem zu starten...\n"},
        {"not started", false, std::unexpected(std::string("server.js nicht gefunden in \"/z\"")),
         true, Kind::NotAnswering, "[KOVRA] ✗ Fehler: server.js nicht gefunden in \"/z\"",
         probe + "[KOVRA] Server läuft nicht - starte...\n"
                 "[KOVRA] ✗ Fehler: server.js nicht gefunden in \"/z\"\n"
                 "[KOVRA] Versuche trotzdem zu starten...\n"},
    };
    for (const auto& c : cases) {
        int launches = 0, waits = 0;
        const ServerStartSteps steps{
            .is_server_running = [&] { return c.running; },
            .start_server =
                [&](const ConsoleLog& log) {
                    ++launches;
                    if (c.start) {
                        log.line(console_lines::starting_server_with("node"));
                        log.line(console_lines::server_script("\"/opt/zeit/server.js\""));
                        log.line(console_lines::server_started(4711));
                    }
                    return c.start;
                },
            .wait_for_server =
                [&] {
                    ++waits;
                    return c.answers_in_time;
                },
        };
        std::string again;
        const ServerStartOutcome outcome =
            get_server_answering(ConsoleLog([&](std::string_view b) { again += b; }), steps);
        EXPECT_EQ(outcome.kind, c.kind) << c.name;
        EXPECT_EQ(outcome.failure_line, c.failure_line) << c.name;
        EXPECT_EQ(again, c.lines) << c.name;
        EXPECT_EQ(launches, c.running ? 0 : 1) << c.name << ": a server that answers is left be";
        EXPECT_EQ(waits, c.running || !c.start ? 0 : 1) << c.name;

        std::string at_start;
        const StartupOutcome start =
            run_startup_sequence(ConsoleLog([&](std::string_view b) { at_start += b; }), steps);
        EXPECT_EQ(start.failure_line, c.failure_line) << c.name;
        const std::string banner = std::string(console_lines::banner_top) + "\n" +
                                   std::string(console_lines::banner_name) + "\n" +
                                   std::string(console_lines::banner_tagline) + "\n" +
                                   std::string(console_lines::banner_bottom) + "\n";
        EXPECT_EQ(at_start, banner + c.lines + "[KOVRA] Starte UI...\n") << c.name;
    }
}

}  // namespace
}  // namespace zelvarion
