/*
 * Checks the look-ups for general category, grapheme extension and alphabetic property in two
 * ways. The first test walks the entire code space and compares each answer with ICU; the second
 * uses a short list of literal expectations, which also reaches beyond the last code point.
 */
#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <cstdint>

#include "config/unicode_properties.h"

namespace zelvarion::config {
namespace {

// The tables against the ICU this test links, code point by code point: a table that is wrong
// anywhere, or a look-up that misses a range's edge, fails here.
TEST(UnicodeProperties, AgreeWithIcuForEveryCodePoint) {
    // Ends the walk after ten mismatches, so a shifted table does not flood the output with a
    // failure for each code point.
    int disagreements = 0;
    // The upper bound is inclusive, and surrogates are walked too, since ICU answers for them as
    // well.
    for (UChar32 c = 0; c <= 0x10FFFF && disagreements < 10; ++c) {
        const auto code_point = static_cast<char32_t>(c);
        // The three properties are joined into one result, so a failure names the code point but
        // not which property differs.
        const bool same =
            general_category(code_point) == static_cast<UCharCategory>(u_charType(c)) &&
            is_grapheme_extend(code_point) ==
                (u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND) != 0) &&
            is_alphabetic(code_point) == (u_hasBinaryProperty(c, UCHAR_ALPHABETIC) != 0);
        if (!same) {
            ++disagreements;
            ADD_FAILURE() << "U+" << std::hex << std::uppercase << c;
        }
    }
    EXPECT_EQ(disagreements, 0);
}

// Values above U+10FFFF must come back as unassigned with both properties false, so the look-ups
// have to cope with any char32_t. Surrogates and such values are written as char32_t{...} because
// a character literal cannot express them.
TEST(UnicodeProperties, KnownCodePoints) {
    struct Case {
        char32_t code_point;
        UCharCategory category;
        bool grapheme_extend;
        bool alphabetic;
    };
    for (const Case& c : {
             Case{U'\0', U_CONTROL_CHAR, false, false},
             Case{U' ', U_SPACE_SEPARATOR, false, false},
             Case{U'A', U_UPPERCASE_LETTER, false, true},
             Case{U'\u00FC', U_LOWERCASE_LETTER, false, true},  // ü
             Case{U'\u0308', U_NON_SPACING_MARK, true, false},  // combining diaeresis
             Case{U'\u00A0', U_SPACE_SEPARATOR, false, false},
             Case{U'\u200C', U_FORMAT_CHAR, true, false},  // zero width non-joiner
             Case{U'\u2028', U_LINE_SEPARATOR, false, false},
             Case{U'\u2160', U_LETTER_NUMBER, false, true},  // Roman numeral one
             Case{U'\uE000', U_PRIVATE_USE_CHAR, false, false},
             Case{U'\uFFFF', U_UNASSIGNED, false, false},
             Case{U'\U0001F600', U_OTHER_SYMBOL, false, false},
             Case{U'\U0010FFFF', U_UNASSIGNED, false, false},
             Case{char32_t{0xD800}, U_SURROGATE, false, false},
             Case{char32_t{0x110000}, U_UNASSIGNED, false, false},
             Case{char32_t{0xFFFFFFFF}, U_UNASSIGNED, false, false},
         }) {
        // Converted to an integer because C++20 deletes streaming a char32_t to a narrow stream.
        const auto shown = static_cast<std::uint32_t>(c.code_point);
        EXPECT_EQ(general_category(c.code_point), c.category) << std::hex << shown;
        EXPECT_EQ(is_grapheme_extend(c.code_point), c.grapheme_extend) << std::hex << shown;
        EXPECT_EQ(is_alphabetic(c.code_point), c.alphabetic) << std::hex << shown;
    }
}

}  // namespace
}  // namespace zelvarion::config
