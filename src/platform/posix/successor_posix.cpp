// A new instance of the program that outlives this one: same streams, same environment.
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/os.h"

extern char** environ;

namespace zelvarion::os {

std::expected<long, std::string> spawn_successor(const std::string& program,
                                                 const std::vector<std::string>& arguments) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only the standard streams go along; the shell's sockets and pipes stay its own.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The shell ignores SIGPIPE and its threads block signals; a fresh start does neither.
    sigset_t all;
    sigfillset(&all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> texts;
    texts.reserve(arguments.size() + 1);
    texts.push_back(program);
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int failed =
        ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return std::unexpected(os_error_text(failed));
    return static_cast<long>(pid);
}

void exit_now(int code) {
    // The system keeps only the low 8 bits of an exit code. A failure code such as 256 would
    // read as success there, so it ends with 1 instead.
    const int status = code & 0xFF;
    std::_Exit(code != 0 && status == 0 ? 1 : status);
}

}  // namespace zelvarion::os
