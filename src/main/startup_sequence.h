// The start-up: banner, probe, launch and readiness wait, all told on the console.
#pragma once

#include <expected>
#include <functional>
#include <string>

#include "console/console_log.h"

namespace zelvarion {

struct StartupSteps {
    std::function<bool()> is_server_running;
    std::function<std::expected<void, std::string>(const ConsoleLog&)> start_server;
    std::function<bool()> wait_for_server;

    static StartupSteps system();
};

// Ends with the "Starte UI..." line in every branch; the outcome is only told, not returned.
void run_startup_sequence(const ConsoleLog& log, const StartupSteps& steps);

}  // namespace zelvarion
