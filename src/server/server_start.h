// Getting the timing server to answer, as the start-up does it: the probe, a launch when nobody
// answers, and the wait for it, every step told on the console. The start-up runs it once; the
// window runs it again when the user asks to start a lost server.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "console/console_log.h"

namespace zelvarion {

struct ServerStartSteps {
    std::function<bool()> is_server_running;
    std::function<std::expected<void, std::string>(const ConsoleLog&)> start_server;
    std::function<bool()> wait_for_server;

    static ServerStartSteps system();
};

struct ServerStartOutcome {
    enum class Kind {
        AlreadyRunning,  // the probe found it: nothing was started
        Started,         // started, and it answered within the wait
        NotAnswering,    // it could not be started, or did not answer in time
    } kind;
    // NotAnswering: the console line that said why.
    std::optional<std::string> failure_line;
};

// Writes the probe's line and what follows it, up to the line that ends a start without an
// answer; blocks for the probe, the launch and up to the whole readiness wait.
ServerStartOutcome get_server_answering(const ConsoleLog& log, const ServerStartSteps& steps);

}  // namespace zelvarion
