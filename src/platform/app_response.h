// What the app origin answers: a page of the embedded set, or "Not Found" for any other path.
// Both web views serve the origin from the program's memory with this one rule.
#pragma once

#include <string>
#include <string_view>

#include "platform/webview.h"

namespace zelvarion::webview {

struct AppResponse {
    int status = 404;
    std::string reason;  // "OK", "Not Found"
    std::string media_type;
    std::string body;
};

// The answer to a request for address. An address of another scheme, host or port, or with
// user information, is never served from the set: the web view asked for something else.
AppResponse app_response(const PageSource& pages, std::string_view address);

// Whether address is at the app origin, by the same rule: its scheme and host in any letter
// case, no port and no user information.
bool is_app_origin_address(std::string_view address);

}  // namespace zelvarion::webview
