// The text of a page's message as WebView2 hands it over in JSON form: a JSON string literal
// in UTF-16. Read from that form, the text keeps its whole length (a NUL inside it included),
// which the runtime's plain string form, a NUL-terminated one, cannot.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelvarion::webview {

// The UTF-8 text of a JSON string literal, or nothing when literal is not one (the page posted
// another kind of value). A lone surrogate, which a script's string may hold, becomes U+FFFD.
std::optional<std::string> text_of_json_string(std::u16string_view literal);

}  // namespace zelvarion::webview
