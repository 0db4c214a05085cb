// The start-up: banner, probe, launch and readiness wait, all told on the console.
#pragma once

#include <optional>
#include <string>

#include "console/console_log.h"
#include "server/server_start.h"

namespace zelvarion {

using StartupSteps = ServerStartSteps;

// How the start-up ended: the console line that said why the timing server is not answering,
// or nothing when it answers.
struct StartupOutcome {
    std::optional<std::string> failure_line;
};

// Ends with the "Starte UI..." line in every branch.
StartupOutcome run_startup_sequence(const ConsoleLog& log, const StartupSteps& steps);

}  // namespace zelvarion
