/*
 * Prints the banner, has the server brought to an answer, announces the UI and passes on the
 * server's failure line, which is absent when it answers.
 */
#include "main/startup_sequence.h"

#include "console/console_lines.h"

namespace zelvarion {

StartupOutcome run_startup_sequence(const ConsoleLog& log, const StartupSteps& steps) {
    log.line(console_lines::banner_top);
    log.line(console_lines::banner_name);
    log.line(console_lines::banner_tagline);
    log.line(console_lines::banner_bottom);
    const ServerStartOutcome server = get_server_answering(log, steps);
    log.line(console_lines::starting_ui);
    return StartupOutcome{server.failure_line};
}

}  // namespace zelvarion
