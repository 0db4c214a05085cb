#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/os.h"

extern char** environ;

namespace zelvarion::os {
namespace {

// Everything a forked child needs is prepared before the fork: after it only
// async-signal-safe calls are made.
struct PreparedExec {
    std::vector<std::string> storage;
    std::vector<char*> argv;
    const char* program = nullptr;
    const char* working_folder = nullptr;
};

PreparedExec prepare(const DetachedLaunch& launch) {
    PreparedExec prepared;
    prepared.storage.reserve(launch.arguments.size() + 2);
    prepared.storage.push_back(launch.program);
    for (const auto& argument : launch.arguments) prepared.storage.push_back(argument);
    for (auto& item : prepared.storage) prepared.argv.push_back(item.data());
    prepared.argv.push_back(nullptr);
    // The child changes folder before the exec, so a relative program path (found through a
    // relative PATH entry) is made absolute here, against the current folder where it was found.
    std::string path = launch.program;
    if (!path.empty() && path.front() != '/' && !launch.working_folder.empty()) {
        if (const auto current = current_directory()) path = *current + '/' + path;
    }
    prepared.storage.push_back(std::move(path));
    prepared.program = prepared.storage.back().c_str();
    prepared.working_folder =
        launch.working_folder.empty() ? nullptr : launch.working_folder.c_str();
    return prepared;
}

bool write_all(int fd, const void* data, size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Reads up to size bytes; returns how many arrived before end of file.
size_t read_up_to(int fd, void* data, size_t size) {
    auto* bytes = static_cast<char*>(data);
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, bytes + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    return got;
}

// One record on the report pipe. The pid (from the intermediate child) and an exec error
// (from the server) race each other, so each record says what it carries; a record this
// small reaches the pipe in one piece.
struct Report {
    int kind;
    int value;
};
constexpr int report_pid = 1;
constexpr int report_error = 2;

[[noreturn]] void report_and_exit(int report_fd, int error_code) {
    const Report report{report_error, error_code};
    write_all(report_fd, &report, sizeof report);
    ::_exit(127);
}

// Marks every descriptor from the first on as closed at exec (the report pipe must stay open
// until then). Kernels before 5.11 lack close_range's flag, so each descriptor up to the
// limit is then marked one by one; nothing here allocates, as befits a forked child.
void mark_close_on_exec_from(int first) {
    if (::close_range(static_cast<unsigned>(first), ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
    rlimit limit{};
    const long last = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                          ? static_cast<long>(limit.rlim_cur)
                          : 65536L;
    for (int fd = first; fd < last; ++fd) {
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}

// Runs in the grandchild: null streams, default signals, the working folder, then exec.
[[noreturn]] void exec_detached(const PreparedExec& prepared, int report_fd) {
    const int null_in = ::open("/dev/null", O_RDONLY);
    const int null_out = ::open("/dev/null", O_WRONLY);
    if (null_in < 0 || null_out < 0) report_and_exit(report_fd, errno);
    if (::dup2(null_in, STDIN_FILENO) < 0 || ::dup2(null_out, STDOUT_FILENO) < 0 ||
        ::dup2(null_out, STDERR_FILENO) < 0) {
        report_and_exit(report_fd, errno);
    }
    // Nothing of the shell's (sockets, the display connection, pipes) reaches the server.
    mark_close_on_exec_from(3);

    // Ignored signals and the blocked mask survive exec; the server gets the defaults.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        ::sigaction(signal_number, &default_action, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    if (prepared.working_folder != nullptr && ::chdir(prepared.working_folder) != 0) {
        report_and_exit(report_fd, errno);
    }
    ::execve(prepared.program, prepared.argv.data(), environ);
    report_and_exit(report_fd, errno);
}

}  // namespace

// Double fork: the intermediate child starts a new session, forks the server and exits at once,
// so the server is adopted by init and never becomes a zombie of the shell. The pipe carries the
// server's pid (from the intermediate child) and, if exec fails, the error code (from the server).
std::expected<long, std::string> spawn_detached(const DetachedLaunch& launch) {
    const PreparedExec prepared = prepare(launch);

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return std::unexpected(os_error_text(errno));

    const pid_t intermediate = ::fork();
    if (intermediate < 0) {
        const int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        return std::unexpected(os_error_text(error));
    }
    if (intermediate == 0) {
        ::close(report[0]);
        ::setsid();
        const pid_t server = ::fork();
        if (server < 0) report_and_exit(report[1], errno);
        if (server == 0) exec_detached(prepared, report[1]);
        const Report started{report_pid, static_cast<int>(server)};
        write_all(report[1], &started, sizeof started);
        ::_exit(0);
    }

    ::close(report[1]);
    pid_t server = 0;
    int exec_error = 0;
    Report record{};
    while (read_up_to(report[0], &record, sizeof record) == sizeof record) {
        if (record.kind == report_pid) server = record.value;
        if (record.kind == report_error) exec_error = record.value;
    }
    ::close(report[0]);
    while (::waitpid(intermediate, nullptr, 0) < 0 && errno == EINTR) {
    }

    if (exec_error != 0) return std::unexpected(os_error_text(exec_error));
    if (server <= 0) return std::unexpected(os_error_text(ECHILD));
    return static_cast<long>(server);
}

}  // namespace zelvarion::os
