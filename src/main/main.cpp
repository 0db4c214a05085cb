#include "console/console_log.h"
#include "console/start_notice.h"
#include "main/startup_sequence.h"
#include "platform/os.h"
#include "shell/assembly.h"

int main(int argc, char** argv) {
    using namespace zelvarion;
    os::return_large_blocks_when_freed();
    os::guard_standard_streams();
    const ConsoleLog log([](std::string_view bytes) { os::write_stdout(bytes); });
    const StartupOutcome started = run_startup_sequence(log, StartupSteps::system());
    // The arguments are kept for a relaunch, which starts the program again with the same ones.
    shell::run_shell(os::program_arguments(argc, argv), start_notice(started.failure_line), log);
}
