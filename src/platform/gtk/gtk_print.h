// Prints a window's page with GTK's print dialog (printing to a file included) without
// blocking: the dialog is an ordinary window beside the page, so the event loop and the page
// go on while it is open. WebKitGTK tells the page nothing when a dialog opens or is
// cancelled, only around the print it makes, so the page hears "beforeprint" before the dialog
// shows and "afterprint" once it closes, as in browsers.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "platform/print_hold_back.h"

namespace zelvarion::webview::gtk {

// Runs a script in the page's top document; then, when given, is called once it has run (true)
// or the window is gone (false).
using PageScriptRunner =
    std::function<void(std::string script, std::function<void(bool ran)> then)>;

// Opens the print dialog for the view's page, unless one is open or on its way, or the page
// that asks is held back after the user dismissed the last dialog.
void print_page(WebKitWebView* view, PrintAsker asker, const PageScriptRunner& run_script);

}  // namespace zelvarion::webview::gtk
