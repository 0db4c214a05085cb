#include "server/launcher.h"

#include "console/console_lines.h"
#include "console/quoted_path.h"
#include "server/server_constants.h"

namespace zelvarion {

LauncherPorts LauncherPorts::system() {
    return LauncherPorts{
        .executable_path = [] { return os::executable_path(); },
        .current_directory = [] { return os::current_directory(); },
        .path_variable = [] { return os::environment_variable("PATH"); },
        .system_folders = [] { return os::system_program_folders(); },
        .exists = [](const std::string& path) { return os::path_exists(path); },
        .runnable = [](const std::string& path) { return os::is_executable_file(path); },
        .spawn = [](const os::DetachedLaunch& launch) { return os::spawn_detached(launch); },
    };
}

std::expected<void, std::string> start_server(const ConsoleLog& log, const LauncherPorts& ports) {
    const std::optional<std::string> executable = ports.executable_path();
    const std::string folder = program_folder(executable, ports.current_directory());
    auto plan = plan_server_launch(folder, ports.exists);
    if (!plan) return std::unexpected(plan.error());

    log.line(console_lines::starting_server_with(plan->runtime));
    log.line(console_lines::server_script(quoted_path(plan->script)));

    std::string program = plan->runtime;
    if (plan->runtime_is_bare_name) {
        std::optional<std::string> executable_folder;
        if (executable) executable_folder = program_folder(executable, std::nullopt);
        if (executable_folder && executable_folder->empty()) executable_folder.reset();
        const ProgramSearch where{.executable_folder = std::move(executable_folder),
                                  .system_folders = ports.system_folders(),
                                  .path_variable = ports.path_variable()};
        auto found = find_program(plan->runtime, where, ports.runnable);
        if (!found) return std::unexpected(console_lines::launch_failed(found.error()));
        program = std::move(*found);
    }

    const os::DetachedLaunch launch{
        .program = program,
        .arguments = {plan->script, std::to_string(SERVER_PORT)},
        .working_folder = plan->working_folder,
    };
    const auto pid = ports.spawn(launch);
    if (!pid) return std::unexpected(console_lines::launch_failed(pid.error()));

    log.line(console_lines::server_started(*pid));
    return {};
}

std::expected<void, std::string> start_server(const ConsoleLog& log) {
    return start_server(log, LauncherPorts::system());
}

}  // namespace zelvarion
