/*
 * Encodes by treating each 4 bytes as one number and writing it in base 85. Empty input gives an
 * empty text.
 */
#include "bridge/z85.h"

#include <string_view>

namespace zelvarion::bridge {

namespace {
constexpr std::string_view ALPHABET =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
}

std::expected<std::string, std::string> z85_encode(std::span<const std::uint8_t> bytes) {
    if (bytes.size() % 4 != 0) {
        return std::unexpected("Z85 needs a multiple of 4 bytes, got " +
                               std::to_string(bytes.size()));
    }
    std::string text;
    text.reserve(bytes.size() / 4 * 5);
    for (std::size_t at = 0; at < bytes.size(); at += 4) {
        std::uint32_t value = (std::uint32_t{bytes[at]} << 24) |
                              (std::uint32_t{bytes[at + 1]} << 16) |
                              (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
        char group[5];
        // Remainders come out lowest digit first, so the group is filled from the back: bytes 0,
        // 0, 0, 86 give "00011". Five digits suffice, as 85^5 exceeds 2^32.
        for (int digit = 4; digit >= 0; --digit) {
            group[digit] = ALPHABET[value % 85];
            value /= 85;
        }
        text.append(group, 5);
    }
    return text;
}

}  // namespace zelvarion::bridge
