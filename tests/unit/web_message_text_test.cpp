#include "platform/web_message_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zelvarion::webview {
namespace {

TEST(WebMessageText, ReadsTheWholeTextOfAJsonStringLiteral) {
    struct Case {
        std::u16string literal;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {u"\"\"", std::string()},
        {u"\"{\\\"cmd\\\":\\\"kovra\\\"}\"", std::string(R"({"cmd":"kovra"})")},
        // A NUL is kept with everything after it.
        {u"\"ab\\u0000cd\"", std::string("ab\0cd", 5)},
        {u"\"\\\\ \\/ \\b\\f\\n\\r\\t\"", std::string("\\ / \b\f\n\r\t")},
        {u"\"Jürgen \\u00fc €\"", std::string("Jürgen ü €")},
        // The writer's choice of case for the hex digits.
        {u"\"\\u00FC\\u00Fc \\uD83C\\uDFC1 \\u20AC\"", std::string("üü 🏁 €")},
        // A pair, escaped or not, is one character; a lone half is U+FFFD.
        {u"\"\\ud83c\\udfc1 \U0001F3C1\"", std::string("🏁 🏁")},
        {u"\"a\\ud83cb\"", std::string("a\xEF\xBF\xBD"
                                       "b")},
        {u"\"\\udfc1\"", std::string("\xEF\xBF\xBD")},
        {u"\"\\ud83c\"", std::string("\xEF\xBF\xBD")},
        // Not a string: another kind of value, or a malformed literal.
        {u"42", std::nullopt},
        {u"{\"a\":1}", std::nullopt},
        {u"\"", std::nullopt},
        {u"\"a\"b\"", std::nullopt},
        {u"\"\\x\"", std::nullopt},
        {u"\"\\u12\"", std::nullopt},
        {u"\"\\u12g4\"", std::nullopt},
        {u"\"trailing\\\"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::u16string_view(c.literal).size()));
        EXPECT_EQ(text_of_json_string(c.literal), c.text);
    }
}

}  // namespace
}  // namespace zelvarion::webview
