// The keys and wheel turns of a web view that its page leaves to the window, handed to the
// core: a key once the page has had it and not consumed it, Ctrl+wheel before the page.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>

#include "platform/webview.h"

namespace zelvarion::webview::gtk {

// take answers true when the window acted on the input, which then goes no further.
void install_browser_input(WebKitWebView* view, std::function<bool(const BrowserInput&)> take);

}  // namespace zelvarion::webview::gtk
