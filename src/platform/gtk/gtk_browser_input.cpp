#include "platform/gtk/gtk_browser_input.h"

#include <gtk/gtk.h>

namespace zelvarion::webview::gtk {
namespace {

using Take = std::function<bool(const BrowserInput&)>;

BrowserInput with_modifiers(guint state) {
    BrowserInput input;
    input.control = (state & GDK_CONTROL_MASK) != 0;
    input.shift = (state & GDK_SHIFT_MASK) != 0;
    input.alt = (state & GDK_MOD1_MASK) != 0;
    input.super = (state & (GDK_SUPER_MASK | GDK_META_MASK | GDK_HYPER_MASK)) != 0;
    return input;
}

// WebKit sends each key to the page first and takes it; a key the page did not consume (no
// preventDefault, no default action such as typing) comes back through GTK once more, and
// then the web view lets it pass to handlers connected after its own.
gboolean on_key_left(GtkWidget*, GdkEventKey* event, gpointer data) {
    BrowserInput input = with_modifiers(event->state);
    if (const gunichar typed = gdk_keyval_to_unicode(event->keyval); typed >= 0x20) {
        gchar text[8] = {};
        g_unichar_to_utf8(typed, text);
        input.key = text;
    } else if (const gchar* name = gdk_keyval_name(event->keyval)) {
        input.key = name;
    }
    if (input.key.empty()) return FALSE;
    return (*static_cast<Take*>(data))(input) ? TRUE : FALSE;
}

// Before the page: the engine scrolls a page that can scroll with Ctrl+wheel too and calls it
// handled, so a long result list could never be zoomed.
gboolean on_scroll(GtkWidget*, GdkEventScroll* event, gpointer data) {
    if ((event->state & GDK_CONTROL_MASK) == 0) return FALSE;
    BrowserInput input = with_modifiers(event->state);
    switch (event->direction) {
        case GDK_SCROLL_UP:
            input.wheel = -1;
            break;
        case GDK_SCROLL_DOWN:
            input.wheel = 1;
            break;
        case GDK_SCROLL_SMOOTH: {
            gdouble dx = 0;
            gdouble dy = 0;
            gdk_event_get_scroll_deltas(reinterpret_cast<GdkEvent*>(event), &dx, &dy);
            input.wheel = dy;
            break;
        }
        default:
            return FALSE;
    }
    return (*static_cast<Take*>(data))(input) ? TRUE : FALSE;
}

}  // namespace

void install_browser_input(WebKitWebView* view, std::function<bool(const BrowserInput&)> take) {
    auto* held = new Take(std::move(take));
    g_signal_connect_data(
        view, "key-press-event", G_CALLBACK(on_key_left), held,
        [](gpointer data, GClosure*) { delete static_cast<Take*>(data); }, G_CONNECT_AFTER);
    g_signal_connect(view, "scroll-event", G_CALLBACK(on_scroll), held);
}

}  // namespace zelvarion::webview::gtk
