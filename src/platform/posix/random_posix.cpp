/*
 * Fills the whole buffer from the kernel's random source; on false it may be partly filled.
 */
#include <sys/random.h>

#include <cerrno>

#include "platform/os.h"

namespace zelvarion::os {

bool random_bytes(std::span<std::uint8_t> buffer) {
    size_t filled = 0;
    while (filled < buffer.size()) {
        const ssize_t n = ::getrandom(buffer.data() + filled, buffer.size() - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // getrandom may deliver fewer bytes than asked for.
        filled += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace zelvarion::os
