// Output of child programs, in whatever encoding they write, as UTF-8 text for the page.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zelvarion::bridge {

// One encoding of the WHATWG Encoding Standard.
struct TextEncoding {
    std::string_view
        name;  // the standard's canonical name, e.g. "windows-1252", "UTF-8", "Shift_JIS"
};

// Looks a label up by the standard's rules: ASCII case-insensitive, leading and trailing ASCII
// white space (TAB, LF, FF, CR, SPACE) ignored. nullopt when no encoding has that label.
std::optional<TextEncoding> find_encoding(std::string_view label);

// Decodes bytes with the encoding into UTF-8: a byte-order mark of that same encoding at the start
// is removed (UTF-8: EF BB BF; UTF-16LE: FF FE; UTF-16BE: FE FF; no other encoding removes one),
// malformed bytes become U+FFFD. Never fails. An encoding whose name is not a canonical name of
// the standard is taken as UTF-8.
std::string decode_with_encoding(const TextEncoding& encoding, std::string_view bytes);

// Strict UTF-8: the bytes unchanged when they are valid UTF-8 (a BOM is kept, it is valid),
// else the failure's description, e.g. "invalid utf-8 sequence of 1 bytes from index 3" or
// "incomplete utf-8 byte sequence from index 5". The index is of the first byte of the bad
// sequence; its length counts the lead byte and the continuation bytes that lead still allowed.
std::expected<std::string, std::string> decode_strict_utf8(std::string_view bytes);

}  // namespace zelvarion::bridge
