// The invoke key: the secret that marks a request as sent through the injected bridge script.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace zelvarion::bridge {

// Fills the buffer from the system's random source; false when no random bytes can be had.
using RandomBytes = std::function<bool(std::span<std::uint8_t>)>;

inline constexpr std::size_t INVOKE_KEY_BYTES = 16;

class InvokeKey {
  public:
    // 16 random bytes in Z85: 20 characters. Fails with "failed to generate invoke key".
    static std::expected<InvokeKey, std::string> generate(const RandomBytes& random);
    static InvokeKey from_bytes(const std::array<std::uint8_t, INVOKE_KEY_BYTES>& bytes);

    // Lengths first, then every byte, so the time taken tells nothing about where a guess
    // goes wrong.
    bool matches(std::string_view candidate) const;

    // Only for writing into the injected script; never for logs.
    const std::string& text() const { return text_; }

  private:
    explicit InvokeKey(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

// The 36-character form of an RFC 4122 version-4 identifier made of the given random bytes
// (version and variant bits are set here), lower-case hexadecimal.
std::string uuid_v4_text(std::array<std::uint8_t, 16> bytes);

// Draws a version-4 identifier; fails when no random bytes can be had.
std::expected<std::string, std::string> random_uuid_v4(const RandomBytes& random);

}  // namespace zelvarion::bridge
