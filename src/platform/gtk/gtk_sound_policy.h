// Lets the pages a web view navigates to play sound without a user gesture where the core says
// so (the autoplay pages), through WebKit's website policies for each such navigation,
// redirects included. Whoever else accepts a navigation of the view accepts it through
// accept_navigation, so that no way into a page loses its policies.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string_view>

namespace zelvarion::webview::gtk {

void install_sound_policy(WebKitWebView* view, std::function<bool(std::string_view url)> allowed);

// Accepts a navigation decision of the view, with the autoplay policy where it leads to an
// autoplay page.
void accept_navigation(WebKitWebView* view, WebKitPolicyDecision* decision);

}  // namespace zelvarion::webview::gtk
