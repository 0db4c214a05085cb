// The JSON the stand-in WebView2 runtime speaks: the driver's one-line messages (flat objects of
// strings, numbers, booleans and null) and JSON string literals, read and written in UTF-16 as
// the WebView2 interfaces hand texts over, with UTF-8 on the wire.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace stand_in {

struct JsonValue {
    enum class Kind { string, number, boolean, null, nested };
    Kind kind = Kind::null;
    std::wstring text;  // a string's characters; a number's or a nested value's JSON text
    bool flag = false;
};

// One message: a flat object. A nested object or array is kept as its JSON text.
class JsonObject {
  public:
    std::map<std::string, JsonValue> fields;

    bool has(const std::string& key) const { return fields.contains(key); }
    // The string under key, or fallback where it is missing or not a string.
    std::wstring text(const std::string& key, std::wstring_view fallback = {}) const;
    std::string utf8(const std::string& key) const;
    std::int64_t integer(const std::string& key, std::int64_t fallback = 0) const;
    bool flag(const std::string& key, bool fallback = false) const;
};

// The object on one line of UTF-8, or nothing where the line is not one.
std::optional<JsonObject> parse_object(std::string_view line);

// The characters of a JSON string literal (a lone surrogate escaped in it kept as it is), or
// nothing where literal is not exactly one string literal.
std::optional<std::wstring> string_of_literal(std::wstring_view literal);

// A JSON string literal of text, in UTF-8: quote and backslash escaped, control characters and
// lone surrogates as \uXXXX, everything else as itself.
std::string quoted(std::wstring_view text);

std::string utf8_of(std::wstring_view text);
std::wstring utf16_of(std::string_view text);

// Writes one message's object, field by field, in the order given.
class JsonWriter {
  public:
    JsonWriter& add(const char* key, std::wstring_view text);
    JsonWriter& add(const char* key, const char* text);
    JsonWriter& add(const char* key, std::int64_t number);
    JsonWriter& add(const char* key, int number) { return add(key, std::int64_t{number}); }
    JsonWriter& add(const char* key, bool flag);
    // The object's text, without a line end.
    std::string text() const { return body_ + "}"; }

  private:
    JsonWriter& key(const char* name);
    std::string body_ = "{";
};

}  // namespace stand_in
