// The script every document of a shell window gets before its own script runs.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/build_target.h"

namespace zelvarion::bridge {

// Which web view the page lives in: it decides the message channel and the asset URL form.
enum class WebViewKind {
    webkit,    // window.webkit.messageHandlers.ipc; assets at "<protocol>://localhost/"
    webview2,  // window.chrome.webview; assets at "https://<protocol>.localhost/"
};

// The web view this build's window shell runs pages in.
inline constexpr WebViewKind THIS_WEB_VIEW = config::THIS_ENGINE == config::WebEngine::webview2
                                                 ? WebViewKind::webview2
                                                 : WebViewKind::webkit;

struct PageScriptValues {
    WebViewKind web_view = THIS_WEB_VIEW;
    std::string invoke_key;
    std::string app_origin;           // "kovra://localhost": the origin of the shell's own pages
    std::string event_registry_name;  // window property of the page's event listeners
    std::string event_delivery_name;  // window property of the event delivery function
    std::string document_property;    // window property of each document's own token
    std::vector<std::string> window_labels;
    std::string current_label;
    // The window takes files dragged onto it (its record's fileDropEnabled). Where the web
    // view's own drop target covers the window (WebView2), the page hands drops to the shell.
    bool file_drop = false;
};

// The embedded scripts, joined in one closure with the run's values written in as literals.
std::string initialization_script(const PageScriptValues& values);

// The watch of a top-level document's link clicks, for a web view whose shell fetches plain
// links as downloads first (WebKit); empty for one that needs none.
std::string_view link_watch_script(WebViewKind web_view = THIS_WEB_VIEW);

// Sets __KOVRA_METADATA__.__windows of a page to the given labels.
std::string window_list_script(std::span<const std::string> labels);

}  // namespace zelvarion::bridge
