#include "server/server_start.h"

#include "console/console_lines.h"
#include "server/launcher.h"
#include "server/probe.h"
#include "server/server_constants.h"

namespace zelvarion {

ServerStartSteps ServerStartSteps::system() {
    return ServerStartSteps{
        .is_server_running = [] { return zelvarion::is_server_running(); },
        .start_server = [](const ConsoleLog& log) { return zelvarion::start_server(log); },
        .wait_for_server = [] { return zelvarion::wait_for_server(); },
    };
}

ServerStartOutcome get_server_answering(const ConsoleLog& log, const ServerStartSteps& steps) {
    log.line(console_lines::checking_port(SERVER_PORT));
    if (steps.is_server_running()) {
        log.line(console_lines::server_already_running);
        return {ServerStartOutcome::Kind::AlreadyRunning, std::nullopt};
    }
    log.line(console_lines::server_not_running);
    const auto started = steps.start_server(log);
    if (!started) {
        ServerStartOutcome outcome{ServerStartOutcome::Kind::NotAnswering,
                                   console_lines::start_failed(started.error())};
        log.line(*outcome.failure_line);
        log.line(console_lines::trying_anyway);
        return outcome;
    }
    log.line(console_lines::waiting_for_connection);
    if (steps.wait_for_server()) {
        log.line(console_lines::server_ready);
        return {ServerStartOutcome::Kind::Started, std::nullopt};
    }
    log.line(console_lines::server_not_answering);
    log.line(console_lines::trying_anyway);
    return {ServerStartOutcome::Kind::NotAnswering,
            std::string(console_lines::server_not_answering)};
}

}  // namespace zelvarion
