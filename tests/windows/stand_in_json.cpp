#include "stand_in_json.h"

#include <cstdio>
#include <cstdlib>
#include <tuple>
#include <utility>

namespace stand_in {

namespace {

bool is_high(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool is_low(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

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

// Reads JSON from UTF-16 text; every function leaves `at` after what it read.
class Reader {
  public:
    explicit Reader(std::wstring_view text) : text_(text) {}

    void skip_space() {
        while (at_ < text_.size() && (text_[at_] == L' ' || text_[at_] == L'\t' ||
                                      text_[at_] == L'\r' || text_[at_] == L'\n')) {
            ++at_;
        }
    }

    bool at_end() const { return at_ >= text_.size(); }
    bool take(wchar_t expected) {
        skip_space();
        if (at_ < text_.size() && text_[at_] == expected) {
            ++at_;
            return true;
        }
        return false;
    }

    std::optional<std::wstring> string() {
        skip_space();
        if (at_ >= text_.size() || text_[at_] != L'"') return std::nullopt;
        ++at_;
        std::wstring out;
        while (at_ < text_.size()) {
            const wchar_t unit = text_[at_++];
            if (unit == L'"') return out;
            if (unit < 0x20) return std::nullopt;
            if (unit != L'\\') {
                out += unit;
                continue;
            }
            if (at_ >= text_.size()) return std::nullopt;
            const wchar_t escape = text_[at_++];
            switch (escape) {
                case L'"':
                case L'\\':
                case L'/':
                    out += escape;
                    break;
                case L'b':
                    out += L'\b';
                    break;
                case L'f':
                    out += L'\f';
                    break;
                case L'n':
                    out += L'\n';
                    break;
                case L'r':
                    out += L'\r';
                    break;
                case L't':
                    out += L'\t';
                    break;
                case L'u': {
                    if (at_ + 4 > text_.size()) return std::nullopt;
                    unsigned value = 0;
                    for (int digit = 0; digit < 4; ++digit) {
                        const wchar_t c = text_[at_++];
                        value <<= 4;
                        if (c >= L'0' && c <= L'9') {
                            value |= static_cast<unsigned>(c - L'0');
                        } else if (c >= L'a' && c <= L'f') {
                            value |= static_cast<unsigned>(c - L'a' + 10);
                        } else if (c >= L'A' && c <= L'F') {
                            value |= static_cast<unsigned>(c - L'A' + 10);
                        } else {
                            return std::nullopt;
                        }
                    }
                    out += static_cast<wchar_t>(value);
                    break;
                }
                default:
                    return std::nullopt;
            }
        }
        return std::nullopt;
    }

    std::optional<JsonValue> value() {
        skip_space();
        if (at_ >= text_.size()) return std::nullopt;
        const wchar_t first = text_[at_];
        JsonValue read;
        if (first == L'"') {
            auto text = string();
            if (!text) return std::nullopt;
            read.kind = JsonValue::Kind::string;
            read.text = std::move(*text);
            return read;
        }
        if (first == L'{' || first == L'[') {
            const std::size_t start = at_;
            if (!skip_nested()) return std::nullopt;
            read.kind = JsonValue::Kind::nested;
            read.text = std::wstring(text_.substr(start, at_ - start));
            return read;
        }
        for (const auto& [word, kind, flag] :
             {std::tuple{std::wstring_view(L"true"), JsonValue::Kind::boolean, true},
              std::tuple{std::wstring_view(L"false"), JsonValue::Kind::boolean, false},
              std::tuple{std::wstring_view(L"null"), JsonValue::Kind::null, false}}) {
            if (text_.substr(at_, word.size()) == word) {
                at_ += word.size();
                read.kind = kind;
                read.flag = flag;
                return read;
            }
        }
        const std::size_t start = at_;
        while (at_ < text_.size() &&
               std::wstring_view(L"+-.0123456789eE").find(text_[at_]) != std::wstring_view::npos) {
            ++at_;
        }
        if (at_ == start) return std::nullopt;
        read.kind = JsonValue::Kind::number;
        read.text = std::wstring(text_.substr(start, at_ - start));
        return read;
    }

  private:
    // Over a nested object or array, strings in it included.
    bool skip_nested() {
        int depth = 0;
        while (at_ < text_.size()) {
            const wchar_t unit = text_[at_];
            if (unit == L'"') {
                if (!string()) return false;
                continue;
            }
            ++at_;
            if (unit == L'{' || unit == L'[') ++depth;
            if ((unit == L'}' || unit == L']') && --depth == 0) return true;
        }
        return false;
    }

    std::wstring_view text_;
    std::size_t at_ = 0;
};

}  // namespace

std::wstring JsonObject::text(const std::string& key, std::wstring_view fallback) const {
    const auto found = fields.find(key);
    if (found == fields.end() || found->second.kind != JsonValue::Kind::string) {
        return std::wstring(fallback);
    }
    return found->second.text;
}

std::string JsonObject::utf8(const std::string& key) const {
    return utf8_of(text(key));
}

std::int64_t JsonObject::integer(const std::string& key, std::int64_t fallback) const {
    const auto found = fields.find(key);
    if (found == fields.end() || found->second.kind != JsonValue::Kind::number) return fallback;
    return std::wcstoll(found->second.text.c_str(), nullptr, 10);
}

bool JsonObject::flag(const std::string& key, bool fallback) const {
    const auto found = fields.find(key);
    if (found == fields.end() || found->second.kind != JsonValue::Kind::boolean) return fallback;
    return found->second.flag;
}

std::optional<JsonObject> parse_object(std::string_view line) {
    const std::wstring text = utf16_of(line);
    Reader reader(text);
    if (!reader.take(L'{')) return std::nullopt;
    JsonObject object;
    if (reader.take(L'}')) return object;
    do {
        auto key = reader.string();
        if (!key || !reader.take(L':')) return std::nullopt;
        auto value = reader.value();
        if (!value) return std::nullopt;
        object.fields[utf8_of(*key)] = std::move(*value);
    } while (reader.take(L','));
    if (!reader.take(L'}')) return std::nullopt;
    reader.skip_space();
    if (!reader.at_end()) return std::nullopt;
    return object;
}

std::optional<std::wstring> string_of_literal(std::wstring_view literal) {
    Reader reader(literal);
    auto text = reader.string();
    reader.skip_space();
    if (!text || !reader.at_end()) return std::nullopt;
    return text;
}

std::string quoted(std::wstring_view text) {
    std::string out = "\"";
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto unit = static_cast<char16_t>(text[at]);
        if (unit == u'"' || unit == u'\\') {
            out += '\\';
            out += static_cast<char>(unit);
        } else if (unit == u'\n') {
            out += "\\n";
        } else if (unit == u'\r') {
            out += "\\r";
        } else if (unit == u'\t') {
            out += "\\t";
        } else if (is_high(unit) && at + 1 < text.size() &&
                   is_low(static_cast<char16_t>(text[at + 1]))) {
            const auto low = static_cast<char16_t>(text[++at]);
            append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        } else if (unit < 0x20 || is_high(unit) || is_low(unit)) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(unit));
            out += escaped;
        } else {
            append_utf8(out, unit);
        }
    }
    return out + "\"";
}

std::string utf8_of(std::wstring_view text) {
    std::string out;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto unit = static_cast<char16_t>(text[at]);
        if (is_high(unit) && at + 1 < text.size() && is_low(static_cast<char16_t>(text[at + 1]))) {
            const auto low = static_cast<char16_t>(text[++at]);
            append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        } else if (is_high(unit) || is_low(unit)) {
            append_utf8(out, 0xFFFD);  // UTF-8 has no form for a lone surrogate
        } else {
            append_utf8(out, unit);
        }
    }
    return out;
}

std::wstring utf16_of(std::string_view text) {
    std::wstring out;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const int length = lead < 0x80           ? 1
                           : (lead >> 5) == 0x6  ? 2
                           : (lead >> 4) == 0xE  ? 3
                           : (lead >> 3) == 0x1E ? 4
                                                 : 0;
        char32_t code = length == 1   ? lead
                        : length == 2 ? lead & 0x1F
                        : length == 3 ? lead & 0x0F
                                      : lead & 0x07;
        bool whole = length > 0 && at + static_cast<std::size_t>(length) <= text.size();
        for (int more = 1; whole && more < length; ++more) {
            const auto next = static_cast<unsigned char>(text[at + static_cast<std::size_t>(more)]);
            whole = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        if (!whole || code > 0x10FFFF) {
            out += static_cast<wchar_t>(0xFFFD);
            ++at;
            continue;
        }
        at += static_cast<std::size_t>(length);
        if (code >= 0x10000) {
            code -= 0x10000;
            out += static_cast<wchar_t>(0xD800 + (code >> 10));
            out += static_cast<wchar_t>(0xDC00 + (code & 0x3FF));
        } else {
            out += static_cast<wchar_t>(code);
        }
    }
    return out;
}

JsonWriter& JsonWriter::key(const char* name) {
    if (body_.size() > 1) body_ += ',';
    body_ += '"';
    body_ += name;
    body_ += "\":";
    return *this;
}

JsonWriter& JsonWriter::add(const char* name, std::wstring_view text) {
    key(name);
    body_ += quoted(text);
    return *this;
}

JsonWriter& JsonWriter::add(const char* name, const char* text) {
    return add(name, std::wstring_view(utf16_of(text)));
}

JsonWriter& JsonWriter::add(const char* name, std::int64_t number) {
    key(name);
    body_ += std::to_string(number);
    return *this;
}

JsonWriter& JsonWriter::add(const char* name, bool flag) {
    key(name);
    body_ += flag ? "true" : "false";
    return *this;
}

}  // namespace stand_in
