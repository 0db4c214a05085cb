#include "bridge/window/process_module.h"

#include <memory>

namespace zelvarion::bridge {
namespace {

// Ends the process; the answer is never delivered.
CommandResult exit_with(const ProcessSystem& system, std::int32_t code) {
    system.end_page_processes();
    system.end_process(code);
    return Json(nullptr);
}

CommandResult relaunch(const ProcessSystem& system) {
    system.end_page_processes();
    // A relaunch that cannot start the new instance still ends this one with 0; the reason
    // goes to standard error, so it is not lost.
    if (const auto program = system.executable_path()) {
        if (auto started = system.start_again(*program, system.arguments); !started) {
            system.write_stderr_line("relaunch: the new instance did not start: " +
                                     started.error());
        }
    } else {
        system.write_stderr_line("relaunch: the path of the running program is unknown");
    }
    system.end_process(0);
    return Json(nullptr);
}

}  // namespace

ModuleReader process_module_reader(ProcessSystem system) {
    return [system = std::make_shared<const ProcessSystem>(std::move(system))](
               const Json& message, const RequestContext&) -> Read<Command> {
        auto cmd = read_variant(message, "cmd", PROCESS_COMMANDS);
        if (!cmd) return std::unexpected(std::move(cmd.error()));
        if (*cmd == "exit") {
            auto code = read_int32(message, "exitCode");
            if (!code) return std::unexpected(std::move(code.error()));
            return Command([system, code = *code] { return exit_with(*system, code); });
        }
        return Command([system] { return relaunch(*system); });
    };
}

}  // namespace zelvarion::bridge
