#include "console/quoted_path.h"

#include <unicode/utf8.h>

#include <cstdio>

#include "config/unicode_properties.h"

namespace zelvarion {
namespace {

// Separators other than the plain space, controls, format characters, surrogates, private use
// and unassigned code points do not stand as themselves on a console line.
bool is_printable(UChar32 c) {
    if (c == U' ') return true;
    switch (config::general_category(static_cast<char32_t>(c))) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_SURROGATE:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
        case U_SPACE_SEPARATOR:
            return false;
        default:
            return true;
    }
}

void append_escaped(std::string& out, UChar32 c) {
    switch (c) {
        case U'\\':
            out += "\\\\";
            return;
        case U'"':
            out += "\\\"";
            return;
        case U'\'':
            out += "\\'";
            return;
        case U'\t':
            out += "\\t";
            return;
        case U'\r':
            out += "\\r";
            return;
        case U'\n':
            out += "\\n";
            return;
        case U'\0':
            out += "\\0";
            return;
        default:
            break;
    }
    // The properties come from the program's own table, never from a Unicode library of the
    // system: a folder such as "Zeitmessung Jürgen" must not depend on one being there.
    const bool escaped_as_code =
        config::is_grapheme_extend(static_cast<char32_t>(c)) || !is_printable(c);
    if (escaped_as_code) {
        char escaped[16];
        std::snprintf(escaped, sizeof escaped, "\\u{%x}", static_cast<unsigned>(c));
        out += escaped;
        return;
    }
    char buffer[U8_MAX_LENGTH];
    int32_t length = 0;
    U8_APPEND_UNSAFE(buffer, length, c);
    out.append(buffer, static_cast<size_t>(length));
}

}  // namespace

std::string quoted_path(std::string_view path) {
    std::string out = "\"";
    const auto* bytes = reinterpret_cast<const uint8_t*>(path.data());
    const auto length = static_cast<int32_t>(path.size());
    int32_t index = 0;
    while (index < length) {
        const int32_t start = index;
        UChar32 c = 0;
        U8_NEXT(bytes, index, length, c);
        if (c < 0) {
            for (int32_t i = start; i < index; ++i) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(bytes[i]));
                out += escaped;
            }
            continue;
        }
        append_escaped(out, c);
    }
    out += '"';
    return out;
}

}  // namespace zelvarion
