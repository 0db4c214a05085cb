// Z85 (ZeroMQ RFC 32): binary data as printable text that needs no quoting in JSON or script.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace zelvarion::bridge {

// Each group of 4 bytes, read big-endian, becomes 5 characters, most significant digit first.
// Fails when the length is not a multiple of 4, which Z85 cannot encode.
std::expected<std::string, std::string> z85_encode(std::span<const std::uint8_t> bytes);

}  // namespace zelvarion::bridge
