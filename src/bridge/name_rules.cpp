/*
 * Checks a name by decoding its UTF-8 one code point at a time and stopping at the first that is
 * neither one of the four marks nor alphanumeric.
 */
#include "bridge/name_rules.h"

#include <unicode/utf8.h>

#include <cstddef>
#include <cstdint>

#include "config/unicode_properties.h"

namespace zelvarion::bridge {

namespace {

bool is_alphanumeric(UChar32 c) {
    // ASCII, the usual case, without a table look-up.
    if (c < 0x80) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    }
    if (config::is_alphabetic(static_cast<char32_t>(c))) {
        return true;
    }
    // Numbers that are not letters still count, such as "½", whose category is other number.
    const auto type = config::general_category(static_cast<char32_t>(c));
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace

bool is_valid_event_name(std::string_view name) {
    // U8_NEXT works with 32-bit signed offsets, so a longer text could not be indexed.
    if (name.size() > static_cast<std::size_t>(INT32_MAX)) {
        return false;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
    const auto length = static_cast<std::int32_t>(name.size());
    std::int32_t at = 0;
    while (at < length) {
        UChar32 c = 0;
        // Moves at past the whole sequence and makes c negative if it is malformed; "a/é" is four
        // bytes but three turns.
        U8_NEXT(bytes, at, length, c);
        if (c < 0) {
            return false;
        }
        if (c == '-' || c == '/' || c == ':' || c == '_') {
            continue;
        }
        if (!is_alphanumeric(c)) {
            return false;
        }
    }
    return true;
}

}  // namespace zelvarion::bridge
