// Which document of a window a script from the shell is meant for. A window's document can be
// replaced while an answer or an event is on its way, and the web view may run a script sent
// during a navigation in the next document; a stamped script does its work only in the
// document it was made for.
#pragma once

#include <string>
#include <string_view>

#include "bridge/json.h"

namespace zelvarion::bridge {

// Every top-level document draws a token of its own when the injected script runs, keeps it in
// a window property that no page script can change, and sends it with each request. The token
// only aims the shell's scripts: it admits nothing, and no check of the sender looks at it.
struct DocumentStamp {
    std::string property;  // the window property holding each document's token, named per run
    std::string token;     // the requesting document's token; empty matches no document
};

// The envelope field that carries the document's token.
inline constexpr std::string_view DOCUMENT_FIELD = "__KOVRA_DOCUMENT__";

// The form the injected script draws: 32 lower-case hexadecimal digits.
bool is_document_token(std::string_view text);

// The stamp for a request's token; a token of another form matches no document.
DocumentStamp stamp_for(std::string property, std::string_view token);

// Appends the script expression that is true only in the stamped document:
// window["<property>"] === "<token>".
void append_stamp_test(std::string& script, const DocumentStamp& stamp);

}  // namespace zelvarion::bridge
