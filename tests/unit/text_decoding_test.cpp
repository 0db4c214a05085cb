/*
 * Checks the way from an encoding label to decoded UTF-8 text. find_encoding turns a label into a
 * TextEncoding or nothing, and decode_with_encoding uses that to convert bytes, putting U+FFFD
 * where they are malformed. decode_strict_utf8 is a separate path that takes no encoding and
 * answers malformed input with an error text instead. Most decoding tests run their tables through
 * expect_decodes, which also checks the lookup.
 */
#include "bridge/shell/text_decoding.h"

#include <gtest/gtest.h>

#include <atomic>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zelvarion::bridge {
namespace {

using namespace std::string_view_literals;

struct LabelCase {
    std::string_view label;
    std::string_view encoding;
};

// Many labels share one encoding, and the name returned need not resemble the label: "latin1",
// "ascii" and "iso-8859-1" all give windows-1252, and "gb2312" gives GBK. The result's name is the
// encoding's fixed spelling, not the label's.
TEST(TextDecodingLabels, FindTheirEncoding) {
    const LabelCase cases[] = {
        {"unicode-1-1-utf-8", "UTF-8"},
        {"utf8", "UTF-8"},
        {"x-unicode20utf8", "UTF-8"},
        {"866", "IBM866"},
        {"csibm866", "IBM866"},
        {"latin2", "ISO-8859-2"},
        {"iso_8859-2:1987", "ISO-8859-2"},
        {"l3", "ISO-8859-3"},
        {"iso-ir-110", "ISO-8859-4"},
        {"cyrillic", "ISO-8859-5"},
        {"asmo-708", "ISO-8859-6"},
        {"iso-8859-6-i", "ISO-8859-6"},
        {"sun_eu_greek", "ISO-8859-7"},
        {"visual", "ISO-8859-8"},
        {"iso-8859-8-e", "ISO-8859-8"},
        {"logical", "ISO-8859-8-I"},
        {"csiso88598i", "ISO-8859-8-I"},
        {"latin6", "ISO-8859-10"},
        {"iso885913", "ISO-8859-13"},
        {"iso8859-14", "ISO-8859-14"},
        {"l9", "ISO-8859-15"},
        {"iso-8859-16", "ISO-8859-16"},
        {"koi", "KOI8-R"},
        {"koi8_r", "KOI8-R"},
        {"koi8-ru", "KOI8-U"},
        {"mac", "macintosh"},
        {"x-mac-roman", "macintosh"},
        {"tis-620", "windows-874"},
        {"iso-8859-11", "windows-874"},
        {"x-cp1250", "windows-1250"},
        {"cp1251", "windows-1251"},
        {"latin1", "windows-1252"},
        {"ascii", "windows-1252"},
        {"iso-8859-1", "windows-1252"},
        {"us-ascii", "windows-1252"},
        {"ansi_x3.4-1968", "windows-1252"},
        {"cp819", "windows-1252"},
        {"cp1253", "windows-1253"},
        {"iso-8859-9", "windows-1254"},
        {"latin5", "windows-1254"},
        {"x-cp1255", "windows-1255"},
        {"cp1256", "windows-1256"},
        {"windows-1257", "windows-1257"},
        {"x-cp1258", "windows-1258"},
        {"x-mac-ukrainian", "x-mac-cyrillic"},
        {"gb2312", "GBK"},
        {"x-gbk", "GBK"},
        {"chinese", "GBK"},
        {"iso-ir-58", "GBK"},
        {"gb18030", "gb18030"},
        {"big5-hkscs", "Big5"},
        {"x-x-big5", "Big5"},
        {"cseucpkdfmtjapanese", "EUC-JP"},
        {"csiso2022jp", "ISO-2022-JP"},
        {"sjis", "Shift_JIS"},
        {"ms932", "Shift_JIS"},
        {"windows-31j", "Shift_JIS"},
        {"ks_c_5601-1987", "EUC-KR"},
        {"windows-949", "EUC-KR"},
        {"korean", "EUC-KR"},
        {"csiso2022kr", "replacement"},
        {"hz-gb-2312", "replacement"},
        {"iso-2022-cn", "replacement"},
        {"iso-2022-cn-ext", "replacement"},
        {"replacement", "replacement"},
        {"unicodefffe", "UTF-16BE"},
        {"unicode", "UTF-16LE"},
        {"utf-16", "UTF-16LE"},
        {"ucs-2", "UTF-16LE"},
        {"csunicode", "UTF-16LE"},
        {"x-user-defined", "x-user-defined"},
    };
    for (const auto& [label, encoding] : cases) {
        const auto found = find_encoding(label);
        // Stops before the empty optional would be dereferenced, and names the label that was not
        // found.
        ASSERT_TRUE(found.has_value()) << label;
        EXPECT_EQ(found->name, encoding) << label;
    }
}

// White space is removed at both ends only: tab, line feed, form feed, carriage return and space.
// Case is ignored in the label, while the name found keeps its own, such as "Shift_JIS".
TEST(TextDecodingLabels, IgnoreAsciiCaseAndSurroundingWhiteSpace) {
    const LabelCase cases[] = {
        {"UTF-8", "UTF-8"},
        {"Utf8", "UTF-8"},
        {"LATIN1", "windows-1252"},
        {"Shift_JIS", "Shift_JIS"},
        {"X-User-Defined", "x-user-defined"},
        {" utf-8 ", "UTF-8"},
        {"\tutf-8\n", "UTF-8"},
        {"\f\r latin1 \r\f", "windows-1252"},
        {"\n\n\tSJIS\t\t", "Shift_JIS"},
    };
    for (const auto& [label, encoding] : cases) {
        const auto found = find_encoding(label);
        ASSERT_TRUE(found.has_value()) << label;
        EXPECT_EQ(found->name, encoding) << label;
    }
}

TEST(TextDecodingLabels, RefuseWhatIsNoLabel) {
    // A label has to match as a whole, so neither a beginning such as "utf-" nor an addition such
    // as "x-user-defined2" is enough, and white space inside is not removed. The last entry needs
    // the sv suffix: without it the view would end at the NUL and hold the valid label "utf-8".
    const std::string_view cases[] = {
        "",
        " \t\n\f\r",
        "utf 8",
        "utf-8 utf8",
        "utf-7",
        "utf-",
        "x-user-defined2",
        "cp936",
        "\vutf-8",            // vertical tab is not white space here
        "\xC2\xA0utf-8",      // nor is a no-break space
        "\xE2\x84\xAAoi8-r",  // the Kelvin sign is no "k"
        "utf-8\0"sv,
    };
    for (const std::string_view label : cases) {
        EXPECT_FALSE(find_encoding(label).has_value()) << label;
    }
}

// The views must keep their length where bytes include NUL, so such rows use sv literals. The rows
// refer to string literals, which live as long as the program.
struct DecodeCase {
    std::string_view encoding;
    std::string_view bytes;
    std::string_view text;
};

// Looks the encoding up by its own name before decoding, so each row also checks that this name is
// a label that leads back to itself.
void expect_decodes(const DecodeCase& sample) {
    const auto encoding = find_encoding(sample.encoding);
    ASSERT_TRUE(encoding.has_value()) << sample.encoding;
    EXPECT_EQ(encoding->name, sample.encoding);
    EXPECT_EQ(decode_with_encoding(*encoding, sample.bytes), sample.text) << sample.encoding;
}

// One row per encoding, each with a character beyond ASCII: "abc" alone would also come out of the
// UTF-8 fallback taken when a converter fails to open.
TEST(TextDecodingDecode, EveryEncodingDecodesAsciiAndACharacterOfItsOwn) {
    // Rows in UTF-16 are sv literals, since every ASCII letter there contains a NUL byte. The
    // ISO-2022-JP row switches to two-byte characters with ESC $ B, reads 24 22 as one letter and
    // returns to ASCII with ESC ( B. In the "replacement" row the whole input becomes a single
    // U+FFFD, not one for each byte.
    const DecodeCase cases[] = {
        {"UTF-8", "abc\xC3\xA9", "abcé"},
        {"IBM866", "abc\x80", "abcА"},
        {"ISO-8859-2", "abc\xA1", "abcĄ"},
        {"ISO-8859-3", "abc\xA1", "abcĦ"},
        {"ISO-8859-4", "abc\xA2", "abcĸ"},
        {"ISO-8859-5", "abc\xB0", "abcА"},
        {"ISO-8859-6", "abc\xC7", "abcا"},
        {"ISO-8859-7", "abc\xC1", "abcΑ"},
        {"ISO-8859-8", "abc\xE0", "abcא"},
        {"ISO-8859-8-I", "abc\xE0", "abcא"},
        {"ISO-8859-10", "abc\xA2", "abcĒ"},
        {"ISO-8859-13", "abc\xA1", "abc”"},
        {"ISO-8859-14", "abc\xA1", "abcḂ"},
        {"ISO-8859-15", "abc\xA4", "abc€"},
        {"ISO-8859-16", "abc\xAA\xDE\x80", "abcȘȚ\u0080"},
        {"KOI8-R", "abc\xC1", "abcа"},
        {"KOI8-U", "abc\xA4", "abcє"},
        {"macintosh", "abc\x80", "abcÄ"},
        {"windows-874", "abc\xA1", "abcก"},
        {"windows-1250", "abc\xA5", "abcĄ"},
        {"windows-1251", "abc\xC0", "abcА"},
        {"windows-1252", "abc\x80", "abc€"},
        {"windows-1253", "abc\xC1", "abcΑ"},
        {"windows-1254", "abc\xD0", "abcĞ"},
        {"windows-1255", "abc\xE0", "abcא"},
        {"windows-1256", "abc\xC7", "abcا"},
        {"windows-1257", "abc\xC0", "abcĄ"},
        {"windows-1258", "abc\xC3", "abcĂ"},
        {"x-mac-cyrillic", "abc\x80", "abcА"},
        {"GBK", "abc\xC4\xE3", "abc你"},
        {"gb18030", "abc\x90\x30\x81\x30", "abc\U00010000"},
        {"Big5", "abc\xA4\x40", "abc一"},
        {"EUC-JP", "abc\xA4\xA2", "abcあ"},
        {"ISO-2022-JP", "abc\x1B$B\x24\x22\x1B(B", "abcあ"},
        {"Shift_JIS", "abc\x82\xA0", "abcあ"},
        {"EUC-KR", "abc\xB0\xA1", "abc가"},
        {"replacement", "abc", "\uFFFD"},
        {"UTF-16BE", "\0a\0b\0c\0\xE9"sv, "abcé"},
        {"UTF-16LE", "a\0b\0c\0\xE9\0"sv, "abcé"},
        {"x-user-defined", "abc\x80", "abc\uF780"},
    };
    for (const DecodeCase& sample : cases) {
        expect_decodes(sample);
    }
}

// Bytes that windows-1252 leaves without a printable character, such as 81 and 8D, become the
// control characters of the same number and not U+FFFD. In the ISO-8859-2 row the literal is split
// before "d", because a hex escape takes in every hex digit that follows it.
TEST(TextDecodingDecode, LegacySamples) {
    const DecodeCase cases[] = {
        {"windows-1252", "\x80", "€"},
        {"windows-1252", "caf\xE9 \x93ok\x94", "café “ok”"},
        {"windows-1252", "\x81\x8D", "\u0081\u008D"},
        {"ISO-8859-2",
         "\xA3\xF3"
         "d\xBC",
         "Łódź"},
        {"ISO-8859-2", "\xBE\xB9\xE8", "žšč"},
        {"Shift_JIS", "\x82\xA0", "あ"},
        {"Shift_JIS", "\x93\xFA\x96\x7B", "日本"},
        {"Shift_JIS", "\xB1", "ｱ"},
        {"GBK", "\xD6\xD0\xCE\xC4", "中文"},
        {"GBK", "gb2312: \xC4\xE3\xBA\xC3", "gb2312: 你好"},
    };
    for (const DecodeCase& sample : cases) {
        expect_decodes(sample);
    }
}

// Just one mark is removed, and only at the start: doubled, the second stays as U+FEFF, and so
// does one after "a". The mark of the opposite byte order is ordinary input, so FE FF read as
// UTF-16LE is U+FFFE. In windows-1252 the three UTF-8 mark bytes are simply three characters.
TEST(TextDecodingDecode, RemoveOnlyTheirOwnByteOrderMark) {
    const DecodeCase cases[] = {
        {"UTF-8",
         "\xEF\xBB\xBF"
         "abc",
         "abc"},
        {"UTF-8", "\xEF\xBB\xBF", ""},
        {"UTF-8",
         "\xEF\xBB\xBF\xEF\xBB\xBF"
         "a",
         "\uFEFF"
         "a"},
        {"UTF-8", "a\xEF\xBB\xBF", "a\uFEFF"},
        {"UTF-16LE",
         "\xFF\xFE"
         "a\0"sv,
         "a"},
        {"UTF-16LE", "\xFF\xFE"sv, ""},
        {"UTF-16LE",
         "\xFE\xFF"
         "a\0"sv,
         "\uFFFE"
         "a"},
        {"UTF-16BE", "\xFE\xFF\0a"sv, "a"},
        {"UTF-16BE", "\xFF\xFE\0a"sv,
         "\uFFFE"
         "a"},
        {"windows-1252",
         "\xEF\xBB\xBF"
         "a",
         "ï»¿a"},
        {"x-user-defined", "\xEF\xBB\xBF", "\uF7EF\uF7BB\uF7BF"},
    };
    for (const DecodeCase& sample : cases) {
        expect_decodes(sample);
    }
}

// In UTF-8 a sequence that began correctly and broke off counts as one error, so E2 82 gives one
// U+FFFD. ED A0 80 gives three, because A0 may not follow ED and each byte then fails alone. In
// Shift_JIS the lead byte 82 before a space is replaced, but the space itself is kept. Input that
// ends in the middle of a character still gets its U+FFFD.
TEST(TextDecodingDecode, MalformedBytesBecomeReplacementCharacters) {
    const DecodeCase cases[] = {
        {"UTF-8",
         "a\xFF"
         "b",
         "a\uFFFD"
         "b"},
        {"UTF-8", "\xFF", "\uFFFD"},
        {"UTF-8", "a\xE2\x82", "a\uFFFD"},
        {"UTF-8",
         "\xE2\x82"
         "a",
         "\uFFFD"
         "a"},
        {"UTF-8", "\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
        {"UTF-8", "\xC0\xAF", "\uFFFD\uFFFD"},
        {"UTF-16LE", "a\0b"sv, "a\uFFFD"},
        {"UTF-16LE",
         "\0\xD8"
         "a\0"sv,
         "\uFFFD"
         "a"},
        {"UTF-16BE", "\xDC\0\0a"sv,
         "\uFFFD"
         "a"},
        {"Shift_JIS", "\xA0", "\uFFFD"},
        {"Shift_JIS",
         "a\xFD"
         "b",
         "a\uFFFD"
         "b"},
        {"Shift_JIS", "\x82\x20", "\uFFFD "},
        {"Shift_JIS", "\x82\xA0\x82", "あ\uFFFD"},
        {"GBK", "\xC4", "\uFFFD"},
        {"EUC-KR", "\xB0\xA1\xB0", "가\uFFFD"},
        {"ISO-8859-3", "\xA5", "\uFFFD"},
    };
    for (const DecodeCase& sample : cases) {
        expect_decodes(sample);
    }
}

// x-user-defined leaves bytes below 80 as they are and moves the others to U+F780 onwards: C0 lies
// 40 (hex) above 80 and becomes U+F7C0. The replacement encoding gives one U+FFFD for input of any
// length, but nothing for empty input.
TEST(TextDecodingDecode, UserDefinedAndReplacement) {
    const DecodeCase cases[] = {
        {"x-user-defined", "\0\x7F"sv, "\0\x7F"sv},
        {"x-user-defined", "\x80\xC0\xFF", "\uF780\uF7C0\uF7FF"},
        {"x-user-defined", "", ""},
        {"replacement", "", ""},
        {"replacement", "a", "\uFFFD"},
        {"replacement", "\x1B$)Chello\xFF\xFF", "\uFFFD"},
    };
    for (const DecodeCase& sample : cases) {
        expect_decodes(sample);
    }
}

// A TextEncoding can be built with a name that find_encoding would not return. Decoding then
// follows the UTF-8 rules in full: the mark is removed and FF becomes U+FFFD.
TEST(TextDecodingDecode, UnknownEncodingNameIsTakenAsUtf8) {
    EXPECT_EQ(decode_with_encoding(TextEncoding{"no-such-encoding"},
                                   "\xEF\xBB\xBF"
                                   "a\xFF"),
              "a\uFFFD");
}

// Converters hold state between calls; sharing one across threads would garble characters that
// another thread's input left half-read.
TEST(TextDecodingDecode, ThreadsDecodeAtTheSameTime) {
    // Each sample ends inside a character; in the UTF-16LE row that is the high surrogate D83D
    // without its partner. State left over from one call would therefore spoil the next.
    const DecodeCase cases[] = {
        {"Shift_JIS", "\x93\xFA\x96\x7B\x82", "日本\uFFFD"},
        {"UTF-16LE",
         "\xFF\xFE"
         "a\0\x3D\xD8"sv,
         "a\uFFFD"},
        {"EUC-KR", "\xB0\xA1\xB0", "가\uFFFD"},
        {"UTF-8", "\xE2\x82", "\uFFFD"},
    };
    // Atomic because all eight threads may count at once. The result is judged once, after they
    // have finished.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 8; ++thread) {
        // The table and the counter are captured by reference and outlive the threads, which are
        // joined below. The thread number is copied, since the loop goes on changing it.
        threads.emplace_back([&cases, &wrong, thread] {
            for (int round = 0; round < 500; ++round) {
                // Starting at different rows makes neighbouring threads use different encodings at
                // about the same time. Thread 1 begins with row 1, then takes 2, 3 and 0, and over
                // 500 rounds uses each of the four rows 125 times.
                const DecodeCase& sample = cases[(thread + round) % std::size(cases)];
                const TextEncoding encoding = *find_encoding(sample.encoding);
                if (decode_with_encoding(encoding, sample.bytes) != sample.text) {
                    ++wrong;
                }
            }
        });
    }
    // Joining must come before the counter is read, and before the vector goes away: destroying a
    // thread that was not joined ends the program.
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
}

// Nothing is removed or changed here, not even a byte order mark, unlike in decode_with_encoding.
// The rows reach the limits of what is valid: F4 8F BF BF is U+10FFFF, the highest code point, and
// ED 9F BF and EE 80 80 are U+D7FF and U+E000, the neighbours of the surrogate range.
TEST(TextDecodingStrictUtf8, ValidBytesComeBackUnchanged) {
    const std::string_view cases[] = {
        "",
        "plain ascii",
        "\0nul"sv,
        "caf\xC3\xA9",
        "\xE2\x82\xAC",
        "\xF0\x9F\x98\x80",
        "\xF4\x8F\xBF\xBF",
        "\xEF\xBB\xBF"
        "with bom",
        "\xED\x9F\xBF\xEE\x80\x80",
    };
    for (const std::string_view bytes : cases) {
        const auto text = decode_strict_utf8(bytes);
        ASSERT_TRUE(text.has_value()) << bytes << ": " << text.error();
        EXPECT_EQ(*text, bytes);
    }
}

// The length given is that of the part that was still valid: F0 9F 98 before "a" counts 3 bytes.
// "Incomplete" is used only when the input ends while the sequence could still go on, so a lone F0
// is incomplete but E0 80 is invalid, since 80 may not follow E0. The index counts bytes, not
// characters: after the two-byte C3 A9 the fault lies at 2.
TEST(TextDecodingStrictUtf8, DescribeTheFirstBadSequence) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"abc\xFF", "invalid utf-8 sequence of 1 bytes from index 3"},
        {"\x80"
         "abc",
         "invalid utf-8 sequence of 1 bytes from index 0"},
        {"a\xC0\x80", "invalid utf-8 sequence of 1 bytes from index 1"},
        {"\xE0\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"\xF0\x80\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"ab\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 2"},
        {"\xF4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"\xE2\x82"
         "a",
         "invalid utf-8 sequence of 2 bytes from index 0"},
        {"xy\xF0\x9F\x98"
         "a",
         "invalid utf-8 sequence of 3 bytes from index 2"},
        {"\xFF\xE2", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"\xC3\xA9\xC0", "invalid utf-8 sequence of 1 bytes from index 2"},
        {"\xE0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"hello\xE2\x82", "incomplete utf-8 byte sequence from index 5"},
        {"\xF0", "incomplete utf-8 byte sequence from index 0"},
        {"\xC3\xA9\xF0\x9F\x98", "incomplete utf-8 byte sequence from index 2"},
        {"a\xC3", "incomplete utf-8 byte sequence from index 1"},
    };
    for (const auto& [bytes, description] : cases) {
        const auto text = decode_strict_utf8(bytes);
        ASSERT_FALSE(text.has_value()) << bytes;
        EXPECT_EQ(text.error(), description) << bytes;
    }
}

}  // namespace
}  // namespace zelvarion::bridge
