// The core's text rules where the system has no icu.dll (Wine; Windows 10 before 1903): each
// answers, by its table or its fallback, and none ends the program.
#include <gtest/gtest.h>

#include <string>

#include "bridge/name_rules.h"
#include "bridge/shell/shell_scope.h"
#include "bridge/shell/text_decoding.h"
#include "config/unicode_text.h"
#include "console/quoted_path.h"
#include "platform/os.h"

namespace zelvarion {
namespace {

class WithoutIcu : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(os::unicode_library_available())
            << "these tests need a system without icu.dll";
    }
};

TEST_F(WithoutIcu, QuotedFormTakesItsPropertiesFromTheTable) {
    struct Case {
        std::string path;
        std::string quoted;
    };
    for (const Case& c : {
             Case{"C:\\Zeitmessung J\u00fcrgen", "\"C:\\\\Zeitmessung J\u00fcrgen\""},
             Case{"a\u0308", "\"a\\u{308}\""},                    // combining diaeresis
             Case{"x\u00A0y\u200Bz", "\"x\\u{a0}y\\u{200b}z\""},  // no-break space, format
             Case{"\u65E5\u672C", "\"\u65E5\u672C\""},
         }) {
        EXPECT_EQ(quoted_path(c.path), c.quoted) << c.path;
    }
}

TEST_F(WithoutIcu, EventNamesTakeTheirPropertiesFromTheTable) {
    EXPECT_TRUE(bridge::is_valid_event_name("J\u00fcrgen-\u2160:\u0661"));
    EXPECT_FALSE(bridge::is_valid_event_name("J\u00fcrgen \u00e4"));
    EXPECT_FALSE(bridge::is_valid_event_name("\u00A7"));
}

TEST_F(WithoutIcu, TypedNamesAreComparedWithAsciiLettersLowered) {
    EXPECT_EQ(config::lower_case("DARK"), "dark");
    EXPECT_EQ(config::lower_case("D\u00C4RK"), "d\u00C4rk");
    EXPECT_EQ(config::utf16_of("J\u00fcrgen\xFF").value(), u"J\u00fcrgen\uFFFD");
}

TEST_F(WithoutIcu, OutputIsDecodedAsUtf8) {
    const auto windows_1252 = bridge::find_encoding("windows-1252");
    ASSERT_TRUE(windows_1252);
    EXPECT_EQ(bridge::decode_with_encoding(*windows_1252, "caf\xE9!"), "caf\uFFFD!");
    const auto utf_8 = bridge::find_encoding("utf-8");
    ASSERT_TRUE(utf_8);
    EXPECT_EQ(bridge::decode_with_encoding(*utf_8, "\xEF\xBB\xBFJ\xC3\xBCrgen"), "J\u00fcrgen");
}

TEST_F(WithoutIcu, NoLinkPassesTheOpenPattern) {
    EXPECT_FALSE(bridge::OpenPattern::compile("^https://").has_value());
    EXPECT_FALSE(bridge::OpenPattern::deferred("^https://").matches("https://example.org/"));
}

}  // namespace
}  // namespace zelvarion
