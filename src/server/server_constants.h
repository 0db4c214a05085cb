// Where the timing server answers and how long the shell waits for it.
#pragma once

#include <chrono>
#include <cstdint>

namespace zelvarion {

inline constexpr const char* SERVER_HOST = "127.0.0.1";
inline constexpr std::uint16_t SERVER_PORT = 8787;
inline constexpr std::chrono::milliseconds PROBE_TIMEOUT{500};
inline constexpr std::chrono::milliseconds READY_TIMEOUT{10'000};
inline constexpr std::chrono::milliseconds READY_POLL_INTERVAL{200};

}  // namespace zelvarion
