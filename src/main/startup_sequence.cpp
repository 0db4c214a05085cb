#include "main/startup_sequence.h"

#include "console/console_lines.h"
#include "server/launcher.h"
#include "server/probe.h"
#include "server/server_constants.h"

namespace zelvarion {

StartupSteps StartupSteps::system() {
    return StartupSteps{
        .is_server_running = [] { return zelvarion::is_server_running(); },
        .start_server = [](const ConsoleLog& log) { return zelvarion::start_server(log); },
        .wait_for_server = [] { return zelvarion::wait_for_server(); },
    };
}

StartupOutcome run_startup_sequence(const ConsoleLog& log, const StartupSteps& steps) {
    StartupOutcome outcome;
    log.line(console_lines::banner_top);
    log.line(console_lines::banner_name);
    log.line(console_lines::banner_tagline);
    log.line(console_lines::banner_bottom);
    log.line(console_lines::checking_port(SERVER_PORT));

    if (steps.is_server_running()) {
        log.line(console_lines::server_already_running);
    } else {
        log.line(console_lines::server_not_running);
        const auto started = steps.start_server(log);
        if (!started) {
            outcome.failure_line = console_lines::start_failed(started.error());
            log.line(*outcome.failure_line);
            log.line(console_lines::trying_anyway);
        } else {
            log.line(console_lines::waiting_for_connection);
            if (steps.wait_for_server()) {
                log.line(console_lines::server_ready);
            } else {
                outcome.failure_line = std::string(console_lines::server_not_answering);
                log.line(console_lines::server_not_answering);
                log.line(console_lines::trying_anyway);
            }
        }
    }
    log.line(console_lines::starting_ui);
    return outcome;
}

}  // namespace zelvarion
