// Runs the window shell from the compiled-in configuration until the last window is gone, then
// ends the process.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bridge/shell/page_processes.h"
#include "console/console_log.h"
#include "console/start_notice.h"

namespace zelvarion::shell {

// Makes this run's session (shell_session.h), with the main window, the start-up hook and
// the event loop, and ends the process once the loop is over. arguments are this run's
// command-line arguments (program name excluded), for a relaunch. A start notice is shown beside
// the main window once it is up, and closed when the window shows a page of the timing server.
// A shell that cannot be created ends the process through the fatal path. log is the console's,
// for a launch of the timing server from the window.
[[noreturn]] void run_shell(std::vector<std::string> arguments, std::optional<StartNotice> notice,
                            ConsoleLog log);

// After the loop: page-started processes are ended, the last console line is written and the
// process exits with code 0. The timing server is not touched.
[[noreturn]] void shut_down(const ConsoleLog& log, bridge::PageProcesses& page_processes);

}  // namespace zelvarion::shell
