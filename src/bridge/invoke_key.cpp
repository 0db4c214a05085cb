/*
 * Turns random bytes from a source the caller passes in into text, either a key to compare
 * requests against or a version-4 identifier; when the source fails, the caller gets an error and
 * no text.
 */
#include "bridge/invoke_key.h"

#include "bridge/z85.h"

namespace zelvarion::bridge {

std::expected<InvokeKey, std::string> InvokeKey::generate(const RandomBytes& random) {
    std::array<std::uint8_t, INVOKE_KEY_BYTES> bytes{};
    // An empty function is tested first, because calling one would throw.
    if (!random || !random(bytes)) {
        return std::unexpected(std::string("failed to generate invoke key"));
    }
    return from_bytes(bytes);
}

InvokeKey InvokeKey::from_bytes(const std::array<std::uint8_t, INVOKE_KEY_BYTES>& bytes) {
    // 16 is a multiple of 4, so encoding cannot fail.
    return InvokeKey(*z85_encode(bytes));
}

bool InvokeKey::matches(std::string_view candidate) const {
    if (candidate.size() != text_.size()) {
        return false;
    }
    unsigned char difference = 0;
    for (std::size_t at = 0; at < text_.size(); ++at) {
        // Differing bits gather here without an early exit; one mismatch leaves the value non-zero
        // to the end.
        difference |= static_cast<unsigned char>(text_[at] ^ candidate[at]);
    }
    return difference == 0;
}

std::string uuid_v4_text(std::array<std::uint8_t, 16> bytes) {
    // Only the high half changes: 0xFF becomes 0x4F.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    // The top two bits become 10, so 0xFF turns into 0xBF.
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static constexpr char HEX[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        // Dashes precede these four bytes, giving groups of 8-4-4-4-12 digits: 32 plus 4 is 36.
        if (at == 4 || at == 6 || at == 8 || at == 10) {
            text.push_back('-');
        }
        text.push_back(HEX[bytes[at] >> 4]);
        text.push_back(HEX[bytes[at] & 0x0F]);
    }
    return text;
}

std::expected<std::string, std::string> random_uuid_v4(const RandomBytes& random) {
    std::array<std::uint8_t, 16> bytes{};
    if (!random || !random(bytes)) {
        return std::unexpected(std::string("failed to generate a random identifier"));
    }
    return uuid_v4_text(bytes);
}

}  // namespace zelvarion::bridge
