#include "shell/detached_thread.h"

#include <system_error>
#include <thread>

#include "platform/os.h"

namespace zelvarion::shell {

void spawn_detached_thread(std::function<void()> work) {
    try {
        std::thread(std::move(work)).detach();
    } catch (const std::system_error&) {
        os::fail_fast("failed to spawn thread");
    }
}

}  // namespace zelvarion::shell
