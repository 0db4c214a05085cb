// Downloads of the windows' pages: saved in the download folder under a safe and free name by
// way of a temporary file, and reported to the core; and links fetched as downloads first, so that
// a link that turns out to be a file leaves the page's running loads alone.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "downloads/download_outcome.h"

namespace zelvarion::webview::gtk {

using DownloadEnded = std::function<void(WebKitWebView*, const downloads::DownloadOutcome&)>;

// Takes every download of the context's views; ended is called on the event loop as each ends.
// Both live as long as the process.
void take_downloads(WebKitWebContext* context, DownloadEnded ended);

// The watch of the top-level document's link clicks (its script), in the content manager of a
// view to come.
void add_link_watch(WebKitUserContentManager* content, const std::string& source);
// Follows the view's plain link clicks as downloads first; an answer the engine would show is
// then loaded as the page it is.
void follow_links_as_downloads_first(WebKitWebView* view);

}  // namespace zelvarion::webview::gtk
