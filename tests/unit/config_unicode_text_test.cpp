/*
 * Checks lower-casing of UTF-8 text and conversion to UTF-16, both of which put U+FFFD in place of
 * malformed bytes.
 */
#include <gtest/gtest.h>

#include <string>

#include "config/unicode_text.h"

namespace zelvarion::config {
namespace {

TEST(LowerCase, IsUnicodesFullLanguageNeutralLowerCasing) {
    struct Case {
        std::string text;
        std::string lowered;
    };
    for (const Case& c : {
             Case{"DARK", "dark"},
             Case{"Dar\u212A", "dark"},                // KELVIN SIGN
             Case{"\u0130STANBUL", "i\u0307stanbul"},  // lengthens: dotted capital I
             Case{"STRASSE \u00C4", "strasse \u00e4"},
             Case{"caf\xC3", "caf\uFFFD"},  // cut UTF-8 becomes U+FFFD
             Case{"", ""},
         }) {
        EXPECT_EQ(lower_case(c.text), c.lowered) << c.text;
    }
}

// The lone FF becomes one U+FFFD, while the four bytes after it are valid and form U+1F600, a
// surrogate pair in UTF-16.
TEST(Utf16Of, ReplacesWhatIsNotUtf8) {
    EXPECT_EQ(utf16_of("a\xFF\xF0\x9F\x98\x80").value(), u"a\uFFFD\U0001F600");
    EXPECT_EQ(utf16_of("").value(), u"");
}

}  // namespace
}  // namespace zelvarion::config
