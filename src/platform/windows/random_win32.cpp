#include <windows.h>
#include <bcrypt.h>

#include <algorithm>

#include "platform/os.h"

namespace zelvarion::os {

bool random_bytes(std::span<std::uint8_t> buffer) {
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        const auto chunk =
            static_cast<ULONG>(std::min<std::size_t>(buffer.size() - filled, 1U << 20));
        if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, buffer.data() + filled, chunk,
                                              BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
            return false;
        }
        filled += chunk;
    }
    return true;
}

}  // namespace zelvarion::os
