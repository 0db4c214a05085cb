// Module Process: "exit" and "relaunch" end the shell from the command's task, after the
// programs that pages started; no answer reaches the page, no question is asked, no window is
// closed first and the timing server is not touched.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bridge/modules.h"

namespace zelvarion::bridge {

struct ProcessSystem {
    std::function<void()> end_page_processes;
    std::function<std::optional<std::string>()> executable_path;
    // This run's command-line arguments, the program name excluded.
    std::vector<std::string> arguments;
    std::function<std::expected<long, std::string>(const std::string& program,
                                                   const std::vector<std::string>& arguments)>
        start_again;
    std::function<void(std::string_view)> write_stderr_line;
    std::function<void(std::int32_t code)> end_process;  // does not return
};

ModuleReader process_module_reader(ProcessSystem system);

}  // namespace zelvarion::bridge
