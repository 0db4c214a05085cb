#include "bridge/document_stamp.h"

#include <algorithm>

#include "bridge/answer_script.h"

namespace zelvarion::bridge {

bool is_document_token(std::string_view text) {
    return text.size() == 32 && std::ranges::all_of(text, [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

DocumentStamp stamp_for(std::string property, std::string_view token) {
    return DocumentStamp{std::move(property),
                         is_document_token(token) ? std::string(token) : std::string()};
}

void append_stamp_test(std::string& script, const DocumentStamp& stamp) {
    // Both are written as JSON strings: the property name is the shell's, the token a page's.
    script += "window[";
    script += json_text(stamp.property);
    script += "] === ";
    script += json_text(stamp.token);
}

}  // namespace zelvarion::bridge
