// A web view's profile, where the runtime offers one: the data, color scheme and stored
// permissions every window of the program shares.
#pragma once

#include <windows.h>
#include <WebView2.h>

#include "platform/webview2/com_handler.h"

namespace zelvarion::webview::win32 {

// Empty where the runtime has no profiles (ICoreWebView2_13) or no stored permission states
// (ICoreWebView2Profile4).
ComReference<ICoreWebView2Profile> profile_of(ICoreWebView2* view);
ComReference<ICoreWebView2Profile4> permission_profile_of(ICoreWebView2* view);

}  // namespace zelvarion::webview::win32
