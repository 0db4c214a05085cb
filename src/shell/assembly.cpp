#include "shell/assembly.h"

#include <cstdlib>

#include "console/console_lines.h"
#include "shell/shell_session.h"

namespace zelvarion::shell {

void run_shell(std::vector<std::string> arguments, std::optional<StartNotice> notice,
               ConsoleLog log) {
    // Never destroyed: the process ends inside its run.
    ShellSession session(ShellSession::Start{
        .arguments = std::move(arguments), .notice = std::move(notice), .log = std::move(log)});
    session.run();
}

void shut_down(const ConsoleLog& log, bridge::PageProcesses& page_processes) {
    page_processes.end_all();
    log.line(console_lines::app_closed);
    // Workers that still wait (an open question) are not joined, and nothing needs tearing
    // down: the process ends here.
    std::_Exit(0);
}

}  // namespace zelvarion::shell
