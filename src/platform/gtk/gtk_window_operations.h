// The page's window operations carried out on a GTK window, on the event-loop thread.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "platform/window_operations.h"

namespace zelvarion::webview::gtk {

// What GTK does not keep for a window, kept beside it.
struct WindowExtras {
    // The window's own theme from its record; nullopt follows the system.
    std::optional<ThemeName> theme;
    bool maximizable = true;
    bool minimizable = true;
    std::optional<std::pair<int, int>> min_size;  // logical pixels
    std::optional<std::pair<int, int>> max_size;
    // The last mouse button pressed in the window, for a move drag.
    guint press_button = 0;
    gdouble press_x = 0;
    gdouble press_y = 0;
    guint32 press_time = 0;
    // Opens the print dialog for the window's page.
    std::function<void()> print;
};

// Sets the window's size limits from the extras.
void apply_size_limits(GtkWindow* window, const WindowExtras& extras);

// Remembers button presses in the web view, for startDragging.
void track_button_presses(WebKitWebView* view, WindowExtras& extras);

// The desktop's own light or dark preference (the theme's name or GTK's dark setting).
bool system_prefers_dark();

std::expected<WindowAnswer, std::string> carry_out_operation(GtkWindow* window, WebKitWebView* view,
                                                             WindowExtras& extras,
                                                             const WindowOperation& operation);

}  // namespace zelvarion::webview::gtk
