#include "config/unicode_text.h"

#include <unicode/ustring.h>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace zelvarion::config {

std::optional<std::u16string> utf16_of(std::string_view utf8) {
    if (utf8.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() / 2)) {
        return std::nullopt;
    }
    // Never more UTF-16 units than UTF-8 bytes.
    std::u16string units(utf8.size() + 1, u'\0');
    std::int32_t written = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(units.data(), static_cast<std::int32_t>(units.size()), &written,
                         utf8.data(), static_cast<std::int32_t>(utf8.size()), 0xFFFD, nullptr,
                         &status);
    if (U_FAILURE(status)) return std::nullopt;
    units.resize(static_cast<std::size_t>(written));
    return units;
}

std::string lower_case(std::string_view utf8) {
    // ASCII without the Unicode tables, which on Windows are a library loaded when first used.
    if (std::ranges::all_of(utf8, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string lowered(utf8);
        for (char& c : lowered) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return lowered;
    }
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
