// What a window's web view answers when content asks for a permission: the start page may reach
// the timing server on this machine, and everything else is left to the runtime's own rules.
#pragma once

#include <windows.h>
#include <WebView2.h>

#include <string_view>

namespace zelvarion::webview::win32 {

// The state for a request from origin (as the runtime gives it, UTF-8) of kind: ALLOW for the
// app origin's access to the local network, DEFAULT (the runtime decides) for anything else.
COREWEBVIEW2_PERMISSION_STATE permission_answer(std::string_view origin,
                                                COREWEBVIEW2_PERMISSION_KIND kind);

// Answers view's permission requests with permission_answer, in the handler itself; before the
// first navigation, since the start page asks at once.
void answer_permission_requests(ICoreWebView2* view);

}  // namespace zelvarion::webview::win32
