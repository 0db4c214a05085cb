/*
 * Tests whether a TCP connection to an IPv4 address succeeds within a time limit, and closes it
 * again. The connect is started in non-blocking mode, poll waits for its outcome, and SO_ERROR
 * then tells success from refusal.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "platform/os.h"

namespace zelvarion::os {
namespace {

// Owns the descriptor, so every early return closes it; copying is barred because two owners would
// close the same number twice.
class SocketGuard {
  public:
    explicit SocketGuard(int fd) : fd_(fd) {}
    ~SocketGuard() {
        if (fd_ >= 0) ::close(fd_);
    }
    SocketGuard(const SocketGuard&) = delete;
    SocketGuard& operator=(const SocketGuard&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

bool set_non_blocking(int fd, bool on) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return false;
    return ::fcntl(fd, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK)) == 0;
}

}  // namespace

bool tcp_connect_within(const char* ipv4, std::uint16_t port, std::chrono::milliseconds timeout) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    // inet_pton takes only dotted addresses, so a host name fails here without a lookup.
    if (::inet_pton(AF_INET, ipv4, &address.sin_addr) != 1) return false;

    const SocketGuard socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.get() < 0) return false;
    if (!set_non_blocking(socket.get(), true)) return false;
    const int rc =
        ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // Saved at once, since the fcntl calls below may overwrite errno.
    const int connect_errno = errno;
    if (!set_non_blocking(socket.get(), false)) return false;

    if (rc == 0) return true;
    if (connect_errno != EINPROGRESS) return false;

    // poll, unlike select, watches descriptors of any number.
    pollfd watched{.fd = socket.get(), .events = POLLOUT, .revents = 0};
    // A fixed deadline keeps repeated signals from extending the wait: each retry gets only the
    // time left.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int ready = 0;
    while (true) {
        // Rounding up turns 0.4 ms left into 1, not 0, so poll does not give up early. The clamp
        // matters because poll takes a negative timeout as endless.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        ready = ::poll(&watched, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
        if (ready >= 0 || errno != EINTR) break;
    }
    if (ready <= 0) return false;

    // Unlike Winsock, a refused connect on Linux marks the socket writable too, so the
    // pending error is read in every case.
    int pending = 0;
    socklen_t length = sizeof pending;
    if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &pending, &length) != 0) return false;
    return pending == 0;
}

}  // namespace zelvarion::os
