// Programs the page starts: posix_spawn with three new pipes, a pidfd so that ending or waiting
// never reaches a later process that got the same id, and the pipes' reading and writing.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
// glibc 2.36 declares these without C linkage.
extern "C" {
#include <sys/pidfd.h>
}
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <ctime>

#include "platform/os.h"

#ifndef P_PIDFD
// The id type with which waitid takes a pidfd, in Linux's numbering, for headers that define no
// such macro.
#define P_PIDFD 3
#endif

extern char** environ;

namespace zelvarion::os {
namespace {

int fd_of(const OwnedHandle& handle) {
    return static_cast<int>(handle.get());
}

// Both ends are owned, so an early return in spawn_child closes the pipes made so far.
struct Pipe {
    OwnedHandle read_end;
    OwnedHandle write_end;
};

std::expected<Pipe, int> make_pipe() {
    int ends[2];
    // Close-on-exec is set as the pipe is made, so a program started by another thread at that
    // moment cannot inherit an end and hold the stream open.
    if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(errno);
    return Pipe{OwnedHandle(ends[0]), OwnedHandle(ends[1])};
}

// Owners for the spawn attributes, so no path leaks them.
struct SpawnActions {
    posix_spawn_file_actions_t actions{};
    SpawnActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
};
struct SpawnAttributes {
    posix_spawnattr_t attributes{};
    SpawnAttributes() { posix_spawnattr_init(&attributes); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

// The result points into the given strings and ends with a null pointer, as exec expects. The
// strings must stay alive and unchanged while it is used.
std::vector<char*> pointers_to(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (auto& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// The shell ignores SIGPIPE, but a write must fail with EPIPE in any thread of any host: the
// signal is blocked around the write and a pending one it caused is taken away again.
class SigpipeHold {
  public:
    SigpipeHold() {
        sigemptyset(&pipe_only_);
        sigaddset(&pipe_only_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        // A SIGPIPE that was pending before the write belongs to someone else, and the destructor
        // leaves it in place.
        was_pending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_only_, &previous_);
    }
    ~SigpipeHold() {
        // The signal is taken before the old mask returns, or unblocking would deliver it. The
        // zero timeout keeps this from waiting when SIGPIPE is ignored and nothing is pending.
        if (broke_ && !was_pending_) {
            const timespec none{0, 0};
            while (sigtimedwait(&pipe_only_, nullptr, &none) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    SigpipeHold(const SigpipeHold&) = delete;
    SigpipeHold& operator=(const SigpipeHold&) = delete;
    void broke() { broke_ = true; }

  private:
    sigset_t pipe_only_{};
    sigset_t previous_{};
    bool was_pending_ = false;
    bool broke_ = false;
};

}  // namespace

void OwnedHandle::reset() {
    // Marking the value invalid makes a second reset do nothing, so the descriptor's number,
    // perhaps reused by then, is not closed twice.
    if (value_ != invalid) {
        ::close(static_cast<int>(value_));
        value_ = invalid;
    }
}

// Folders often carry the execute bit too, hence the regular-file test. Access is checked with the
// effective user and group, as exec does, not the real ones.
bool is_executable_file(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
}

std::vector<std::string> environment_entries() {
    std::vector<std::string> entries;
    // The environment pointer itself can be null, for instance after clearenv.
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        entries.emplace_back(*entry);
    }
    return entries;
}

EnvironmentNameOrder environment_name_order() {
    return nullptr;  // names are exact, in any order
}

// Makes the pipes, describes the child's set-up as file actions and attributes, spawns it and then
// takes a pidfd. The file actions run in the child in the order they are added. On failure the
// owners close every pipe end and the caller gets only the error text.
std::expected<SpawnedChild, std::string> spawn_child(const ChildLaunch& launch) {
    auto input = make_pipe();
    if (!input) return std::unexpected(os_error_text(input.error()));
    auto output = make_pipe();
    if (!output) return std::unexpected(os_error_text(output.error()));
    auto errors = make_pipe();
    if (!errors) return std::unexpected(os_error_text(errors.error()));

    // The child changes folder before the exec, so a relative program path is made absolute
    // here, against the folder where it was found.
    std::string program = launch.program;
    // With the current folder /srv/app, "tools/run" becomes "/srv/app/tools/run". Without a
    // working folder the child stays where it is, and the relative path still holds.
    if (!program.empty() && program.front() != '/' && launch.working_folder) {
        if (const auto current = current_directory()) program = *current + '/' + program;
    }

    SpawnActions actions;
    // The copies on 0, 1 and 2 lose close-on-exec and survive into the program. This relies on the
    // pipe ends lying above 2, which holds while the shell's own standard descriptors are taken;
    // otherwise one copy could overwrite an end still needed.
    posix_spawn_file_actions_adddup2(&actions.actions, fd_of(input->read_end), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions.actions, fd_of(output->write_end), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions.actions, fd_of(errors->write_end), STDERR_FILENO);
    // Nothing else of the shell's (sockets, the display connection, other children's pipes).
    posix_spawn_file_actions_addclosefrom_np(&actions.actions, 3);
    // A folder that cannot be entered makes the spawn fail, so the program does not run in the
    // wrong place.
    if (launch.working_folder) {
        posix_spawn_file_actions_addchdir_np(&actions.actions, launch.working_folder->c_str());
    }

    // Ignored signals (SIGPIPE) and the blocked mask would survive the exec.
    SpawnAttributes attributes;
    sigset_t all;
    sigfillset(&all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes.attributes, &all);
    posix_spawnattr_setsigmask(&attributes.attributes, &none);
    // Zero makes the child leader of a new group whose id is its own process id; kill_child
    // depends on that when it signals the negative id.
    posix_spawnattr_setpgroup(&attributes.attributes, 0);
    // The values set above take effect only with their flags.
    posix_spawnattr_setflags(&attributes.attributes, POSIX_SPAWN_SETSIGDEF |
                                                         POSIX_SPAWN_SETSIGMASK |
                                                         POSIX_SPAWN_SETPGROUP);

    std::vector<std::string> argument_texts;
    argument_texts.reserve(launch.arguments.size() + 1);
    // The program sees its path as the caller gave it, not the absolute form used to start it.
    argument_texts.push_back(launch.program);
    argument_texts.insert(argument_texts.end(), launch.arguments.begin(), launch.arguments.end());
    // An empty list leaves just the closing null pointer, so the child gets no variables rather
    // than the shell's.
    std::vector<std::string> environment_texts = launch.environment;
    std::vector<char*> argv = pointers_to(argument_texts);
    std::vector<char*> envp = pointers_to(environment_texts);

    pid_t pid = 0;
    const int failed = ::posix_spawn(&pid, program.c_str(), &actions.actions,
                                     &attributes.attributes, argv.data(), envp.data());
    // posix_spawn returns the error number itself; errno is not the place to look.
    if (failed != 0) return std::unexpected(os_error_text(failed));

    // Not reaped yet, so the id still names this child while the pidfd is taken.
    const int process = static_cast<int>(::pidfd_open(pid, 0));
    if (process < 0) {
        // Saved first, since the calls below may change errno. A child without a pidfd could not
        // be handed to the caller, so it is killed and reaped here.
        const int error = errno;
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return std::unexpected(os_error_text(error));
    }

    // Only the shell's ends move out. The child's ends close on return, and they must: a writing
    // end left open here would keep the reads of its output from ever reaching the end.
    SpawnedChild child;
    child.pid = pid;
    child.input = std::move(input->write_end);
    child.output = std::move(output->read_end);
    child.errors = std::move(errors->read_end);
    child.process = OwnedHandle(process);
    return child;
}

// A result of 0 means the end of the stream only if the buffer is not empty, since reading into an
// empty one gives 0 as well.
std::expected<std::size_t, std::string> read_some(const OwnedHandle& stream,
                                                  std::span<char> buffer) {
    while (true) {
        const ssize_t n = ::read(fd_of(stream), buffer.data(), buffer.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return std::unexpected(os_error_text(errno));
    }
}

// Blocks while the pipe is full and the child does not read. After a failure the caller does not
// learn how many bytes had already gone out.
std::expected<void, std::string> write_all(const OwnedHandle& stream, std::string_view bytes) {
    SigpipeHold hold;
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_of(stream), bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            if (error == EPIPE) hold.broke();
            return std::unexpected(os_error_text(error));
        }
        // A write may take only a part: after 65536 of 100000 bytes, the loop goes on with the
        // remaining 34464.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// Returns only when every holder of the writing ends has closed them, which includes programs the
// child started that inherited them. An error drops what was read so far.
std::expected<StreamContents, std::string> read_both_to_end(const OwnedHandle& output,
                                                            const OwnedHandle& errors) {
    StreamContents contents;
    std::array<pollfd, 2> streams{{{fd_of(output), POLLIN, 0}, {fd_of(errors), POLLIN, 0}}};
    std::array<std::string*, 2> targets{&contents.output, &contents.errors};
    std::array<char, 65536> buffer;
    int open_streams = 2;
    while (open_streams > 0) {
        if (::poll(streams.data(), streams.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_error_text(errno));
        }
        for (std::size_t at = 0; at < streams.size(); ++at) {
            // Any event leads to a read, not just POLLIN: a hang-up can be reported alone, and
            // only the read that returns 0 closes the count for that stream.
            if (streams[at].fd < 0 || streams[at].revents == 0) continue;
            const ssize_t n = ::read(streams[at].fd, buffer.data(), buffer.size());
            if (n < 0) {
                // Not an end of the stream; the next poll reports it again if there is something
                // to read.
                if (errno == EINTR || errno == EAGAIN) continue;
                return std::unexpected(os_error_text(errno));
            }
            if (n == 0) {
                streams[at].fd = -1;  // poll skips it from now on
                --open_streams;
                continue;
            }
            targets[at]->append(buffer.data(), static_cast<std::size_t>(n));
        }
    }
    return contents;
}

// WNOWAIT leaves the ended child in place, so this can be called again and kill_child still works
// afterwards; reap_child has to come last.
std::expected<ChildExit, std::string> wait_for_child(const OwnedHandle& process) {
    siginfo_t info{};
    while (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(fd_of(process)), &info,
                    WEXITED | WNOWAIT) != 0) {
        if (errno != EINTR) return std::unexpected(os_error_text(errno));
    }
    ChildExit exit;
    // Exactly one field is set: a child that exits with 3 gives code 3, one ended by SIGKILL gives
    // signal 9.
    if (info.si_code == CLD_EXITED) {
        exit.code = info.si_status;
    } else {
        exit.signal = info.si_status;
    }
    return exit;
}

// WNOHANG keeps this from blocking: a child that is still running is left unreaped, and the caller
// is not told. Once the child is reaped, its id may be reused and must not be passed to
// kill_child.
void reap_child(const OwnedHandle& process) {
    siginfo_t info{};
    while (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(fd_of(process)), &info,
                    WEXITED | WNOHANG) != 0 &&
           errno == EINTR) {
    }
}

// The pidfd reaches just the child, so its group is signalled separately: for id 4321 the second
// call goes to -4321. ESRCH means there is nothing left to end and is not reported as an error.
std::expected<void, std::string> kill_child(const OwnedHandle& process, long pid) {
    if (::pidfd_send_signal(fd_of(process), SIGKILL, nullptr, 0) != 0 && errno != ESRCH) {
        return std::unexpected(os_error_text(errno));
    }
    // The unreaped leader keeps the group's id from being given to anyone else.
    if (::kill(static_cast<pid_t>(-pid), SIGKILL) != 0 && errno != ESRCH) {
        return std::unexpected(os_error_text(errno));
    }
    return {};
}

}  // namespace zelvarion::os
