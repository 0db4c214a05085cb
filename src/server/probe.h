// Whether something accepts connections on the timing server's port, and the wait for it.
#pragma once

#include <chrono>
#include <functional>

namespace zelvarion {

bool is_server_running();

// The clock, the pause and the probe that the readiness wait runs on; swapped in tests.
struct ReadinessWaitPorts {
    std::function<std::chrono::steady_clock::time_point()> now;
    std::function<void(std::chrono::milliseconds)> sleep;
    std::function<bool()> probe;
};

// Probes until the probe answers or the limit has passed; the limit is tested only before an
// attempt, and a successful attempt returns at once without a pause.
bool wait_for_server(const ReadinessWaitPorts& ports, std::chrono::milliseconds limit,
                     std::chrono::milliseconds interval);

bool wait_for_server();

}  // namespace zelvarion
