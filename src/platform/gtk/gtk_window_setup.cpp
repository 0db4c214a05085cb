#include "platform/gtk/gtk_window_setup.h"

#include <cmath>

namespace zelvarion::webview::gtk {
namespace {

// Rounds to the nearest whole pixel, halves away from zero: 800.5 gives 801 and -0.5 gives -1.
int pixels(double logical) {
    return static_cast<int>(std::lround(logical));
}

// Window-manager functions (maximize, minimize) can only be set once the window is realized.
void on_realize(GtkWidget* widget, gpointer data) {
    // The function bits travel inside the pointer value itself, so there is nothing to free.
    const auto functions = static_cast<GdkWMFunction>(GPOINTER_TO_INT(data));
    gdk_window_set_functions(gtk_widget_get_window(widget), functions);
}

}  // namespace

void apply_view_settings(WebKitSettings* settings, const config::WindowRecord& record) {
    if (record.user_agent) webkit_settings_set_user_agent(settings, record.user_agent->c_str());
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // No inspector, by key or context menu.
    webkit_settings_set_enable_developer_extras(settings, FALSE);
}

void apply_window_record(GtkWindow* window, WebKitWebView* view, WindowExtras& extras,
                         const config::WindowRecord& record) {
    gtk_window_set_title(window, record.title.c_str());
    gtk_window_set_default_size(window, pixels(record.width), pixels(record.height));
    gtk_window_set_resizable(window, record.resizable);
    gtk_window_set_decorated(window, record.decorations);
    gtk_window_set_deletable(window, record.closable);
    gtk_window_set_keep_above(window, record.always_on_top);
    gtk_window_set_skip_taskbar_hint(window, record.skip_taskbar);
    gtk_window_set_skip_pager_hint(window, record.skip_taskbar);

    // Kept beside the window, so that a page's later limit changes only the one it names.
    if (const auto minimum = config::minimum_size(record)) {
        extras.min_size = std::pair{pixels(minimum->width), pixels(minimum->height)};
    }
    if (const auto maximum = config::maximum_size(record)) {
        extras.max_size = std::pair{pixels(maximum->width), pixels(maximum->height)};
    }
    // Called once after both limits are stored, so GTK gets them together; a record without limits
    // leaves the window unconstrained here.
    if (extras.min_size || extras.max_size) apply_size_limits(window, extras);
    if (record.theme != config::Theme::follow_system) {
        extras.theme = record.theme == config::Theme::dark ? ThemeName::Dark : ThemeName::Light;
    }
    extras.maximizable = record.maximizable;
    extras.minimizable = record.minimizable;

    // An explicit position wins over centring; with neither, placement is left to the window
    // manager.
    if (const auto position = config::initial_position(record)) {
        gtk_window_move(window, pixels(position->x), pixels(position->y));
    } else if (record.center) {
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    }

    // With both allowed, no handler is connected. Otherwise the permitted functions are listed one
    // by one: a resizable, maximizable window that may not be minimized gets move, close, resize
    // and maximize.
    if (!record.maximizable || !record.minimizable) {
        int functions = GDK_FUNC_MOVE | GDK_FUNC_CLOSE;
        if (record.resizable) functions |= GDK_FUNC_RESIZE;
        if (record.maximizable) functions |= GDK_FUNC_MAXIMIZE;
        if (record.minimizable) functions |= GDK_FUNC_MINIMIZE;
        g_signal_connect(window, "realize", G_CALLBACK(on_realize), GINT_TO_POINTER(functions));
    }

    // Transparency needs an alpha visual, no theme background painted by GTK, and a clear web
    // view; a screen without an alpha visual skips only the first.
    if (record.transparent) {
        GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window));
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) {
            gtk_widget_set_visual(GTK_WIDGET(window), visual);
        }
        gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
        const GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(view, &clear);
    }

    // A window's theme is its own (see the web view's colour scheme): GTK 3 keeps one dark
    // preference per process, and setting it would change every other window too.

    if (record.maximized) gtk_window_maximize(window);
    if (record.fullscreen) gtk_window_fullscreen(window);
}

}  // namespace zelvarion::webview::gtk
