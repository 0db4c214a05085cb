// Files dragged in from outside the program are taken by the window instead of the web view,
// which would otherwise navigate away from the page to the dropped file.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

namespace zelvarion::webview::gtk {

enum class FileDragStep {
    Hovered,    // the files entered the window (paths given)
    Cancelled,  // they left it, or the drag ended, without a drop (no paths)
    Dropped,    // they were dropped (paths given)
};
using FileDragSeen = std::function<void(FileDragStep step, std::vector<std::string> paths)>;

// Installs the handler on the web view; the callback runs on the event-loop thread.
void install_file_drop_handler(GtkWidget* view, FileDragSeen on_step);

}  // namespace zelvarion::webview::gtk
