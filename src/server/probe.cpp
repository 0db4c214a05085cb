#include "server/probe.h"

#include <thread>

#include "platform/os.h"
#include "server/server_constants.h"

namespace zelvarion {

bool is_server_running() {
    return os::tcp_connect_within(SERVER_HOST, SERVER_PORT, PROBE_TIMEOUT);
}

bool wait_for_server(const ReadinessWaitPorts& ports, std::chrono::milliseconds limit,
                     std::chrono::milliseconds interval) {
    const auto start = ports.now();
    while (ports.now() - start < limit) {
        if (ports.probe()) return true;
        ports.sleep(interval);
    }
    return false;
}

bool wait_for_server() {
    const ReadinessWaitPorts ports{
        .now = [] { return std::chrono::steady_clock::now(); },
        .sleep = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); },
        .probe = [] { return is_server_running(); },
    };
    return wait_for_server(ports, READY_TIMEOUT, READY_POLL_INTERVAL);
}

}  // namespace zelvarion
