// The channel between the web process module and the shell: where the module lives beside
// the program, and the names of the messages that carry posted texts and scripts.
#pragma once

#include <string_view>

namespace zelvarion::webview::page_channel {

// A folder of its own: WebKit loads every module in it into each web process.
inline constexpr std::string_view MODULE_FOLDER = "web-process";
inline constexpr std::string_view MODULE_FILE = "libzelvarion-page-channel.so";
// One text a page posted, as a byte string (the text's UTF-8, NULs kept).
inline constexpr const char* MESSAGE_NAME = "zelvarion.page-text";
// A frame's window.print(), without a body. WebKit holds the page's own request back while any
// of its loads is open, and a live feed never ends: a page that keeps an EventSource open could
// never print.
inline constexpr const char* PRINT_MESSAGE_NAME = "zelvarion.print";
// A script for the page's top document, as a byte string; answered once it has run.
inline constexpr const char* SCRIPT_MESSAGE_NAME = "zelvarion.run-script";
// The same, where nobody waits for it to have run (an answer, an event): no reply is made.
inline constexpr const char* UNANSWERED_SCRIPT_MESSAGE_NAME = "zelvarion.run-script-unanswered";

}  // namespace zelvarion::webview::page_channel
