// A child program's output as the Shell module handles it: the reads are split into lines, and
// each line is decoded with the encoding the page asked for, or checked as strict UTF-8.
//
// Input: one byte choosing the encoding label, one byte choosing the sizes of the reads, then
// the bytes the program writes.
//
// Checked besides the sanitizers: the lines and the rest at the end are the output, in order;
// only the rest lacks a terminator; strict UTF-8 accepts exactly the valid text and
// names the first bad sequence as the Unicode standard delimits it; decoding with an encoding
// always yields valid UTF-8.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/shell/line_splitter.h"
#include "bridge/shell/text_decoding.h"

namespace {

using namespace zelvarion::bridge;

void check(bool holds) {
    if (!holds) __builtin_trap();
}

// Labels as a page writes them, one or more for each kind of decoder, and some that name none.
constexpr std::string_view LABELS[] = {
    "utf-8",
    "UTF8",
    "utf-16le",
    "utf-16be",
    "utf-16",
    "shift_jis",
    "gb18030",
    "gbk",
    "big5",
    "euc-kr",
    "euc-jp",
    "iso-2022-jp",
    "iso-8859-2",
    "windows-1252",
    "koi8-u",
    "iso-8859-16",
    "x-user-defined",
    "iso-2022-kr",
    "ibm866",
    "windows-874",
    "x-mac-cyrillic",
    "macintosh",
    "iso-8859-8-i",
    " Latin1\t",
    "windows-1258",
    "utf-7",
    "",
    "no-such-encoding",
};

// Where the first ill-formed sequence starts and how the standard delimits it (Unicode 15,
// table 3-7: a lead byte and the continuation bytes it still allows).
struct Utf8Check {
    bool valid = true;
    std::size_t at = 0;
    std::size_t length = 0;
    bool cut_short = false;  // the text ends inside a sequence that could still be completed
};

Utf8Check check_utf8(std::string_view text) {
    const auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(text[at]); };
    for (std::size_t at = 0; at < text.size();) {
        const std::uint8_t lead = byte(at);
        if (lead < 0x80) {
            ++at;
            continue;
        }
        std::size_t length = 0;
        std::uint8_t low = 0x80;
        std::uint8_t high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return {false, at, 1, false};
        }
        for (std::size_t next = 1; next < length; ++next) {
            if (at + next == text.size()) return {false, at, next, true};
            const std::uint8_t c = byte(at + next);
            if (c < (next == 1 ? low : 0x80) || c > (next == 1 ? high : 0xBF)) {
                return {false, at, next, false};
            }
        }
        at += length;
    }
    return {};
}

std::string strict_failure(const Utf8Check& bad) {
    if (bad.cut_short) return "incomplete utf-8 byte sequence from index " + std::to_string(bad.at);
    return "invalid utf-8 sequence of " + std::to_string(bad.length) + " bytes from index " +
           std::to_string(bad.at);
}

void check_line(std::string_view line, std::string_view label) {
    const auto strict = decode_strict_utf8(line);
    const Utf8Check expected = check_utf8(line);
    if (expected.valid) {
        check(strict.has_value() && *strict == line);
    } else {
        check(!strict.has_value() && strict.error() == strict_failure(expected));
    }

    // An unknown label never reaches the decoder in the shell; the decoder still takes it as
    // UTF-8.
    const std::optional<TextEncoding> encoding = find_encoding(label);
    const TextEncoding chosen = encoding.value_or(TextEncoding{label});
    const std::string decoded = decode_with_encoding(chosen, line);
    check(check_utf8(decoded).valid);
    if ((!encoding || encoding->name == "UTF-8") && expected.valid) {
        std::string_view unmarked = line;
        if (unmarked.starts_with("\xEF\xBB\xBF")) unmarked.remove_prefix(3);
        check(decoded == unmarked);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::string_view label = LABELS[data[0] % std::size(LABELS)];
    // Reads of one size class, lengths drawn from a generator seeded by the second byte.
    constexpr std::array<std::size_t, 5> LONGEST_READ = {1, 2, 7, 64, OUTPUT_READ_SIZE};
    const std::size_t longest = LONGEST_READ[data[1] % LONGEST_READ.size()];
    std::uint32_t state = data[1] * 2654435761U + 1;
    const std::string_view output(reinterpret_cast<const char*>(data + 2), size - 2);

    LineSplitter splitter;
    std::string joined;
    const auto take = [&](std::string_view piece) {
        check(!piece.empty());
        // A line feed always ends a line.
        check(piece.find('\n') == std::string_view::npos || piece.find('\n') == piece.size() - 1);
        joined.append(piece);
        check_line(piece, label);
    };
    std::string_view rest = output;
    while (!rest.empty()) {
        state = state * 1103515245U + 12345U;
        const std::size_t length = std::min(rest.size(), 1 + (state >> 8) % longest);
        splitter.feed(rest.substr(0, length), [&](std::string line) {
            check(!line.empty() && (line.back() == '\n' || line.back() == '\r'));
            take(line);
        });
        rest.remove_prefix(length);
    }
    if (const auto last = splitter.finish()) {
        check(last->find_first_of("\r\n") == std::string::npos);
        take(*last);
    }
    check(joined == output);
    return 0;
}
