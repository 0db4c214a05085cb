#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>

#include "platform/os.h"

namespace zelvarion::os {
namespace {

// Windows Sockets are started once per process, before the first socket, and stay started.
bool sockets_started() {
    static const bool started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

class SocketGuard {
  public:
    explicit SocketGuard(SOCKET socket) : socket_(socket) {}
    ~SocketGuard() {
        if (socket_ != INVALID_SOCKET) ::closesocket(socket_);
    }
    SocketGuard(const SocketGuard&) = delete;
    SocketGuard& operator=(const SocketGuard&) = delete;
    SOCKET get() const { return socket_; }

  private:
    SOCKET socket_;
};

bool set_non_blocking(SOCKET socket, bool on) {
    u_long mode = on ? 1 : 0;
    return ::ioctlsocket(socket, FIONBIO, &mode) == 0;
}

}  // namespace

bool tcp_connect_within(const char* ipv4, std::uint16_t port, std::chrono::milliseconds timeout) {
    if (!sockets_started()) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = ::htons(port);
    if (::inet_pton(AF_INET, ipv4, &address.sin_addr) != 1) return false;

    const SocketGuard socket(
        ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT));
    if (socket.get() == INVALID_SOCKET) return false;
    if (!set_non_blocking(socket.get(), true)) return false;
    const int rc =
        ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int connect_error = rc == 0 ? 0 : ::WSAGetLastError();
    if (!set_non_blocking(socket.get(), false)) return false;

    if (rc == 0) return true;
    if (connect_error != WSAEWOULDBLOCK) return false;

    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(socket.get(), &writable);
    FD_SET(socket.get(), &failed);
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
    timeval limit{static_cast<long>(micros / 1000000), static_cast<long>(micros % 1000000)};
    const int ready = ::select(0, nullptr, &writable, &failed, &limit);
    if (ready <= 0) return false;
    if (FD_ISSET(socket.get(), &writable)) return true;

    int pending = 0;
    int length = sizeof pending;
    if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&pending),
                     &length) != 0) {
        return false;
    }
    return pending == 0;
}

}  // namespace zelvarion::os
