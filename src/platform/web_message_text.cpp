/*
 * Decodes a JSON string literal from UTF-16 to UTF-8 in one pass. text_of_json_string strips the
 * outer quotes, Units yields the body's units with escapes resolved, and append_utf8 encodes each
 * code point once surrogate pairs are joined. A malformed escape or a stray quote discards the
 * whole result, not just the rest.
 */
#include "platform/web_message_text.h"

#include <cstdint>

namespace zelvarion::webview {
namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

bool is_high_surrogate(char32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool is_low_surrogate(char32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The leading byte tells the sequence length and each later byte carries six bits: 0x20AC becomes
// E2 82 AC. Surrogates must be joined or replaced by the caller, as they would be encoded here
// like any other value.
void append_utf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

std::optional<char32_t> hex_digit(char16_t unit) {
    if (unit >= u'0' && unit <= u'9') return unit - u'0';
    if (unit >= u'a' && unit <= u'f') return unit - u'a' + 10;
    if (unit >= u'A' && unit <= u'F') return unit - u'A' + 10;
    return std::nullopt;
}

// Reads the UTF-16 units of the literal's body, escapes resolved, one at a time.
class Units {
  public:
    explicit Units(std::u16string_view body) : body_(body) {}

    bool done() const { return at_ == body_.size(); }

    // The next unit; nothing at a malformed escape or an unescaped quote.
    std::optional<char32_t> next() {
        // Reads without a bounds check, so callers must see done() return false first.
        const char16_t unit = body_[at_++];
        if (unit == u'"') return std::nullopt;
        if (unit != u'\\') return unit;
        // A body ending in a lone backslash means the closing quote was itself escaped.
        if (at_ == body_.size()) return std::nullopt;
        switch (body_[at_++]) {
            case u'"':
                return U'"';
            case u'\\':
                return U'\\';
            case u'/':
                return U'/';
            case u'b':
                return U'\b';
            case u'f':
                return U'\f';
            case u'n':
                return U'\n';
            case u'r':
                return U'\r';
            case u't':
                return U'\t';
            case u'u':
                break;
            default:
                return std::nullopt;
        }
        if (body_.size() - at_ < 4) return std::nullopt;
        char32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const auto digit = hex_digit(body_[at_++]);
            if (!digit) return std::nullopt;
            value = value * 16 + *digit;
        }
        return value;
    }

    // Whether the next unit, escaped or not, is a low surrogate; the position is kept.
    bool low_surrogate_follows() {
        if (done()) return false;
        const std::size_t kept = at_;
        // A malformed escape ahead also yields false here; the main loop then meets it again and
        // fails.
        const auto unit = next();
        at_ = kept;
        return unit && is_low_surrogate(*unit);
    }

  private:
    std::u16string_view body_;
    std::size_t at_ = 0;
};

}  // namespace

std::optional<std::string> text_of_json_string(std::u16string_view literal) {
    // The length check keeps a single quote mark from passing as both the opening and the closing
    // one.
    if (literal.size() < 2 || literal.front() != u'"' || literal.back() != u'"') {
        return std::nullopt;
    }
    Units units(literal.substr(1, literal.size() - 2));
    std::string text;
    text.reserve(literal.size());
    while (!units.done()) {
        const auto unit = units.next();
        if (!unit) return std::nullopt;
        // Either half may be escaped or raw, since both arrive through next() as plain units.
        if (is_high_surrogate(*unit) && units.low_surrogate_follows()) {
            const char32_t low = *units.next();
            // Each half gives ten bits: D83D and DE00 yield 0x10000 + 0xF400 + 0x200 = 0x1F600.
            append_utf8(text, 0x10000 + ((*unit - 0xD800) << 10) + (low - 0xDC00));
        } else if (is_high_surrogate(*unit) || is_low_surrogate(*unit)) {
            append_utf8(text, REPLACEMENT);
        } else {
            append_utf8(text, *unit);
        }
    }
    return text;
}

}  // namespace zelvarion::webview
