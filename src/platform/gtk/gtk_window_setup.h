// Carries a window record out on a GTK window and its web view.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "config/window_record.h"
#include "platform/gtk/gtk_window_operations.h"

namespace zelvarion::webview::gtk {

void apply_view_settings(WebKitSettings* settings, const config::WindowRecord& record);
void apply_window_record(GtkWindow* window, WebKitWebView* view, WindowExtras& extras,
                         const config::WindowRecord& record);

}  // namespace zelvarion::webview::gtk
