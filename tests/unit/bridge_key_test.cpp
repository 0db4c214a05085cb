/*
 * Compares key and identifier generation with results fixed in advance. Z85 text is checked twice:
 * against a known pair of bytes and text, and by turning it back into bytes with a decoder written
 * here. The invoke key tests reuse that pair and that decoder, since a key is the Z85 form of
 * sixteen bytes. Randomness is passed in as a callable, so a test can choose the bytes or make the
 * source fail.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/invoke_key.h"
#include "bridge/z85.h"

namespace zelvarion::bridge {
namespace {

// An independent decoder, so encoding is checked against arithmetic and not against itself.
std::vector<std::uint8_t> z85_decode(std::string_view text) {
    // The position of a character is its digit value: '0' is 0 and '#' is 84.
    constexpr std::string_view alphabet =
        "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
    std::vector<std::uint8_t> bytes;
    // A remainder of fewer than five characters is dropped without notice, so the round-trip test
    // checks the text's length separately.
    for (std::size_t at = 0; at + 5 <= text.size(); at += 5) {
        std::uint64_t value = 0;
        for (std::size_t digit = 0; digit < 5; ++digit) {
            // The most significant digit comes first. Five digits reach 85^5 - 1 = 4437053124,
            // more than 32 bits hold, hence the 64-bit value.
            value = value * 85 + alphabet.find(text[at + digit]);
        }
        // Bytes come out highest first: "Hello" gives 0x864FD26F and so 86, 4F, D2, 6F.
        for (int shift = 24; shift >= 0; shift -= 8) {
            bytes.push_back(static_cast<std::uint8_t>(value >> shift));
        }
    }
    return bytes;
}

TEST(Z85, EncodesTheRfcVector) {
    const std::array<std::uint8_t, 8> bytes = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
    EXPECT_EQ(z85_encode(bytes).value(), "HelloWorld");
}

TEST(Z85, EncodingsDecodeBackToTheirBytes) {
    const std::vector<std::vector<std::uint8_t>> cases = {
        {},
        {0, 0, 0, 0},
        {0xFF, 0xFF, 0xFF, 0xFF},
        {0x00, 0x01, 0x02, 0x03, 0xFC, 0xFD, 0xFE, 0xFF},
        {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B, 0x10, 0x20, 0x30, 0x40, 0xA0, 0xB0, 0xC0,
         0xD0},
    };
    for (const auto& bytes : cases) {
        const auto text = z85_encode(bytes);
        ASSERT_TRUE(text.has_value());
        // Four bytes become five characters, so 16 bytes give 20 and no bytes give an empty text.
        EXPECT_EQ(text->size(), bytes.size() / 4 * 5);
        EXPECT_EQ(z85_decode(*text), bytes);
    }
}

TEST(Z85, RefusesLengthsThatAreNotMultiplesOfFour) {
    for (const std::size_t length : {1U, 2U, 3U, 5U, 15U, 17U}) {
        const std::vector<std::uint8_t> bytes(length, 0x41);
        EXPECT_FALSE(z85_encode(bytes).has_value()) << length;
    }
}

TEST(InvokeKey, IsTheZ85FormOfSixteenRandomBytes) {
    const std::array<std::uint8_t, 16> bytes = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B,
                                                0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    const RandomBytes random = [&](std::span<std::uint8_t> out) {
        // Fills whatever length is asked for; the array holds 16 bytes, so a request must not
        // exceed that.
        std::copy_n(bytes.begin(), out.size(), out.begin());
        return true;
    };
    const auto key = InvokeKey::generate(random);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->text().size(), 20U);
    // The first eight bytes are those of the known vector and each group of four is encoded on its
    // own, so the key starts with the same ten characters.
    EXPECT_TRUE(key->text().starts_with("HelloWorld"));
    const auto decoded = z85_decode(key->text());
    EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), bytes.begin(), bytes.end()));
}

TEST(InvokeKey, FailsWithoutRandomBytes) {
    const RandomBytes failing = [](std::span<std::uint8_t>) { return false; };
    // An empty RandomBytes must end in the same error as a source that returns false.
    for (const auto& random : {failing, RandomBytes{}}) {
        const auto key = InvokeKey::generate(random);
        ASSERT_FALSE(key.has_value());
        EXPECT_EQ(key.error(), "failed to generate invoke key");
    }
}

TEST(InvokeKey, MatchesOnlyTheSameText) {
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        // Gives sixteen different bytes; the last, 15 * 17 + 3 = 258, wraps to 2.
        bytes[at] = static_cast<std::uint8_t>(at * 17 + 3);
    }
    const auto key = InvokeKey::from_bytes(bytes);
    const std::string text = key.text();
    std::string last_changed = text;
    // The replacement depends on the old character, so the text differs whatever the key holds.
    last_changed.back() = last_changed.back() == 'a' ? 'b' : 'a';
    std::string first_changed = text;
    first_changed.front() = first_changed.front() == 'a' ? 'b' : 'a';
    struct Case {
        std::string candidate;
        bool matches;
    };
    const Case cases[] = {
        {text, true},
        {"", false},
        {text.substr(0, 19), false},
        {text + "x", false},
        {last_changed, false},
        {first_changed, false},
        {std::string(text.size(), '0'), false},
    };
    for (const auto& [candidate, matches] : cases) {
        EXPECT_EQ(key.matches(candidate), matches) << candidate;
    }
}

TEST(UuidV4, SetsVersionAndVariantAndKeepsTheOtherBits) {
    struct Case {
        std::array<std::uint8_t, 16> bytes;
        std::string_view text;
    };
    // The high half of byte 6 becomes 4 and the top two bits of byte 8 become 10. In the last case
    // 0x2B turns into 4b and 0x5A into 9a.
    const Case cases[] = {
        {{}, "00000000-0000-4000-8000-000000000000"},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
          0xFF},
         "ffffffff-ffff-4fff-bfff-ffffffffffff"},
        {{0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E,
          0x0F},
         "00010203-0405-4607-8809-0a0b0c0d0e0f"},
        {{0xDE, 0xAD, 0xBE, 0xEF, 0xCA, 0xFE, 0x2B, 0xAD, 0x5A, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66,
          0x77},
         "deadbeef-cafe-4bad-9a11-223344556677"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(uuid_v4_text(bytes), text);
    }
}

TEST(UuidV4, FailsWithoutRandomBytes) {
    EXPECT_FALSE(random_uuid_v4([](std::span<std::uint8_t>) { return false; }).has_value());
}

}  // namespace
}  // namespace zelvarion::bridge
