/*
 * Writes whole texts to standard output and error, and prepares descriptors 0 to 2 beforehand.
 * With SIGPIPE ignored, a write to a broken pipe returns an error instead of ending the process,
 * which lets write_whole drop the rest.
 */
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os.h"

namespace zelvarion::os {
namespace {

void write_whole(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;  // closed, broken pipe, full disk: the lines are informational
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

}  // namespace

void guard_standard_streams() {
    // A descriptor left closed here would go to the next file or socket opened, which would then
    // receive the console text.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            const int null_fd = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            // open returns the lowest free number, often fd itself; closing it then would undo the
            // repair.
            if (null_fd >= 0 && null_fd != fd) {
                ::dup2(null_fd, fd);
                ::close(null_fd);
            }
        }
    }
    ::signal(SIGPIPE, SIG_IGN);
}

void write_stdout(std::string_view bytes) {
    write_whole(STDOUT_FILENO, bytes);
}
void write_stderr(std::string_view bytes) {
    write_whole(STDERR_FILENO, bytes);
}

}  // namespace zelvarion::os
