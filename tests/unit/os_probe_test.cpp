// The probe on real loopback sockets, including when the process already holds more than
// a thousand descriptors (the number select() could not watch).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "platform/os.h"

namespace {

using namespace std::chrono_literals;

// A listening loopback socket on a port the kernel picks.
struct Listener {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    std::uint16_t port = 0;
    Listener() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(fd, 8) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port = ntohs(address.sin_port);
        }
    }
    ~Listener() { ::close(fd); }
};

TEST(ServerProbe, AnswersForAListenerAndNotForAClosedPort) {
    std::uint16_t closed_port = 0;
    {
        const Listener listener;
        ASSERT_NE(listener.port, 0);
        EXPECT_TRUE(zelvarion::os::tcp_connect_within("127.0.0.1", listener.port, 500ms));
        closed_port = listener.port;
    }
    EXPECT_FALSE(zelvarion::os::tcp_connect_within("127.0.0.1", closed_port, 500ms));
}

TEST(ServerProbe, WorksWhenEveryLowDescriptorIsTaken) {
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_max < 1200) GTEST_SKIP() << "the hard descriptor limit is below 1200";
    const rlimit before = limit;
    limit.rlim_cur = std::max<rlim_t>(limit.rlim_cur, 1200);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);

    const Listener listener;
    ASSERT_NE(listener.port, 0);
    std::vector<int> fillers;
    while (true) {
        const int fd = ::dup(STDERR_FILENO);
        ASSERT_GE(fd, 0);
        fillers.push_back(fd);
        if (fd >= 1100) break;
    }
    const bool answered = zelvarion::os::tcp_connect_within("127.0.0.1", listener.port, 500ms);
    for (const int fd : fillers) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &before);
    EXPECT_TRUE(answered);
}

}  // namespace
