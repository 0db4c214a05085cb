// Lets the pages a web view navigates to play sound without a user gesture where the core says
// so (the autoplay pages), through WebKit's website policies for each such navigation,
// redirects included.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string_view>

namespace zelvarion::webview::gtk {

void install_sound_policy(WebKitWebView* view, std::function<bool(std::string_view url)> allowed);

}  // namespace zelvarion::webview::gtk
