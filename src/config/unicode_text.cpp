#include "config/unicode_text.h"

#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "config/unicode_library.h"

namespace zelvarion::config {

std::optional<std::u16string> utf16_of(std::string_view utf8) {
    if (utf8.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() / 2)) {
        return std::nullopt;
    }
    // ICU's macros, not its library: each maximal bad sequence becomes one U+FFFD, as ICU's own
    // conversion does, on a system without icu.dll too.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const auto length = static_cast<std::int32_t>(utf8.size());
    std::u16string units;
    units.reserve(utf8.size());
    for (std::int32_t at = 0; at < length;) {
        UChar32 c = 0;
        U8_NEXT_OR_FFFD(bytes, at, length, c);
        if (U_IS_BMP(c)) {
            units.push_back(static_cast<char16_t>(c));
        } else {
            units.push_back(static_cast<char16_t>(U16_LEAD(c)));
            units.push_back(static_cast<char16_t>(U16_TRAIL(c)));
        }
    }
    return units;
}

namespace {

std::string ascii_lower_case(std::string_view utf8) {
    std::string lowered(utf8);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lowered;
}

}  // namespace

std::string lower_case(std::string_view utf8) {
    // ASCII without the Unicode library, which on Windows is loaded when first used.
    if (std::ranges::all_of(utf8, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        return ascii_lower_case(utf8);
    }
    // Without it (Windows 10 before 1903) only ASCII letters are lowered: the names compared in
    // this form are ASCII, so a name a user types still matches, short of a look-alike such as
    // the Kelvin sign.
    if (!os::unicode_library_available()) return ascii_lower_case(utf8);
    const std::optional<std::u16string> units = utf16_of(utf8);
    if (!units) return {};
    const auto length = static_cast<std::int32_t>(units->size());
    UErrorCode status = U_ZERO_ERROR;
    // Lower-casing can lengthen a text (İ becomes i and U+0307): ask for the size first.
    const std::int32_t needed = u_strToLower(nullptr, 0, units->data(), length, "", &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return {};
    std::u16string lowered(static_cast<std::size_t>(needed) + 1, u'\0');
    status = U_ZERO_ERROR;
    u_strToLower(lowered.data(), static_cast<std::int32_t>(lowered.size()), units->data(), length,
                 "", &status);
    if (U_FAILURE(status)) return {};
    std::int32_t bytes = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(nullptr, 0, &bytes, lowered.data(), needed, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return {};
    std::string result(static_cast<std::size_t>(bytes), '\0');
    status = U_ZERO_ERROR;
    u_strToUTF8(result.data(), bytes, nullptr, lowered.data(), needed, &status);
    if (U_FAILURE(status)) return {};
    return result;
}

}  // namespace zelvarion::config
