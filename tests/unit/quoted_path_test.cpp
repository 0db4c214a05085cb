#include "console/quoted_path.h"

#include <gtest/gtest.h>

namespace zelvarion {
namespace {

struct QuotedCase {
    std::string_view input;
    std::string_view expected;
};

TEST(QuotedPath, EscapesAsTheConsoleShowsThem) {
    const QuotedCase cases[] = {
        {"/opt/zelvarion", "\"/opt/zelvarion\""},
        {"", "\"\""},
        {"/Läufe/Zeit nahme", "\"/Läufe/Zeit nahme\""},
        {"C:\\Programme\\Zelvarion", "\"C:\\\\Programme\\\\Zelvarion\""},
        {"a\"b'c", "\"a\\\"b\\'c\""},
        {"t\tr\rn\n", "\"t\\tr\\rn\\n\""},
        {std::string_view("nul\0x", 5), "\"nul\\0x\""},
        {"e\xCC\x81", "\"e\\u{301}\""},                        // combining acute accent
        {"bell\x07", "\"bell\\u{7}\""},                        // control character
        {"us\x1F del\x7F ~!", "\"us\\u{1f} del\\u{7f} ~!\""},  // the edges of printable ASCII
        {"nb\xC2\xA0sp", "\"nb\\u{a0}sp\""},        // no-break space is not a plain space
        {"zw\xE2\x80\x8Bsp", "\"zw\\u{200b}sp\""},  // format character
        {"bad\xFF\xFE", "\"bad\\xFF\\xFE\""},       // bytes that are not UTF-8
        {"cut\xE2\x82", "\"cut\\xE2\\x82\""},       // truncated sequence
        {"\xED\xA0\x80", "\"\\xED\\xA0\\x80\""},    // an encoded surrogate
        {"emoji\xF0\x9F\x8F\x81", "\"emoji\xF0\x9F\x8F\x81\""},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(quoted_path(input), expected) << "input: " << input;
    }
}

}  // namespace
}  // namespace zelvarion
