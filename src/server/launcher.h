// Finds the timing server's script and runtime and starts it detached.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/console_log.h"
#include "platform/os.h"
#include "server/launch_plan.h"

namespace zelvarion {

// What the launcher asks of the system; swapped in tests.
struct LauncherPorts {
    std::function<std::optional<std::string>()> executable_path;
    std::function<std::optional<std::string>()> current_directory;
    std::function<std::optional<std::string>()> path_variable;
    std::function<std::vector<std::string>()> system_folders;
    ExistenceTest exists;
    // A runtime found by searching must be a file the shell may execute: a folder or a plain
    // file named like it earlier on PATH is passed over, as a command shell does.
    ExistenceTest runnable;
    std::function<std::expected<long, std::string>(const os::DetachedLaunch&)> spawn;

    static LauncherPorts system();
};

// Writes the runtime and script lines and the process id line; yields a failure message otherwise.
std::expected<void, std::string> start_server(const ConsoleLog& log, const LauncherPorts& ports);
std::expected<void, std::string> start_server(const ConsoleLog& log);

}  // namespace zelvarion
