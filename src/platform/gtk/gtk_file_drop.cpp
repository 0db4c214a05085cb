#include "platform/gtk/gtk_file_drop.h"

#include "platform/gtk/gobject_ptr.h"

namespace zelvarion::webview::gtk {
namespace {

// One drag from outside at a time: it enters (its files are fetched to tell the page what
// hovers), then leaves or is dropped.
struct DropHandler {
    FileDragSeen on_step;
    bool inside = false;    // entered and not yet left, dropped or cancelled
    bool dropping = false;  // the drop's data is on its way
    guint leave_check = 0;  // an idle that tells a leave from the leave before a drop
};

// Drags that start inside the program (a link or text dragged within the page) stay the web
// view's; a list of addresses from another program is taken as a file drop.
bool is_outside_file_drag(GtkWidget* view, GdkDragContext* context) {
    if (gtk_drag_get_source_widget(context) != nullptr) return false;
    return gtk_drag_dest_find_target(view, context, nullptr) != GDK_NONE &&
           g_list_find(gdk_drag_context_list_targets(context),
                       GDK_ATOM_TO_POINTER(gdk_atom_intern_static_string("text/uri-list"))) !=
               nullptr;
}

GdkAtom uri_list() {
    return gdk_atom_intern_static_string("text/uri-list");
}

gboolean on_drag_motion(GtkWidget* view, GdkDragContext* context, gint, gint, guint time,
                        gpointer data) {
    if (!is_outside_file_drag(view, context)) return FALSE;
    auto* handler = static_cast<DropHandler*>(data);
    if (handler->leave_check != 0) {
        // Left and came back before the check ran: still the same hover.
        g_source_remove(handler->leave_check);
        handler->leave_check = 0;
    }
    if (!handler->inside) {
        handler->inside = true;
        handler->dropping = false;
        gtk_drag_get_data(view, context, uri_list(), time);
    }
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;
}

// GTK emits a leave before every drop as well; only a leave that no drop follows at once
// is a cancelled drag.
gboolean check_leave(gpointer data) {
    auto* handler = static_cast<DropHandler*>(data);
    handler->leave_check = 0;
    if (handler->inside && !handler->dropping) {
        handler->inside = false;
        handler->on_step(FileDragStep::Cancelled, {});
    }
    return G_SOURCE_REMOVE;
}

void on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer data) {
    auto* handler = static_cast<DropHandler*>(data);
    if (handler->inside && handler->leave_check == 0) {
        handler->leave_check = g_idle_add(check_leave, handler);
    }
}

gboolean on_drag_drop(GtkWidget* view, GdkDragContext* context, gint, gint, guint time,
                      gpointer data) {
    if (!is_outside_file_drag(view, context)) return FALSE;
    static_cast<DropHandler*>(data)->dropping = true;
    gtk_drag_get_data(view, context, uri_list(), time);
    return TRUE;
}

std::vector<std::string> paths_of(GtkSelectionData* data) {
    std::vector<std::string> paths;
    const GStrvPtr uris(gtk_selection_data_get_uris(data));
    if (uris == nullptr) return paths;
    for (gchar** uri = uris.get(); *uri != nullptr; ++uri) {
        if (const GCharPtr path{g_filename_from_uri(*uri, nullptr, nullptr)}) {
            paths.emplace_back(path.get());
        }
    }
    return paths;
}

void on_drag_data_received(GtkWidget* view, GdkDragContext* context, gint, gint,
                           GtkSelectionData* data, guint, guint time, gpointer user_data) {
    if (gtk_drag_get_source_widget(context) != nullptr) return;
    g_signal_stop_emission_by_name(view, "drag-data-received");
    auto* handler = static_cast<DropHandler*>(user_data);
    std::vector<std::string> paths = paths_of(data);
    if (!handler->dropping) {
        if (handler->inside && !paths.empty()) {
            handler->on_step(FileDragStep::Hovered, std::move(paths));
        }
        return;
    }
    handler->dropping = false;
    handler->inside = false;
    gtk_drag_finish(context, !paths.empty(), FALSE, time);
    if (!paths.empty()) {
        handler->on_step(FileDragStep::Dropped, std::move(paths));
    } else {
        handler->on_step(FileDragStep::Cancelled, {});
    }
}

void free_handler(gpointer data, GClosure*) {
    auto* handler = static_cast<DropHandler*>(data);
    if (handler->leave_check != 0) g_source_remove(handler->leave_check);
    delete handler;
}

}  // namespace

void install_file_drop_handler(GtkWidget* view, FileDragSeen on_step) {
    auto* handler = new DropHandler{std::move(on_step)};
    g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), handler);
    g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), handler);
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), handler);
    // The last connection owns the handler; the view drops all of them together.
    g_signal_connect_data(view, "drag-data-received", G_CALLBACK(on_drag_data_received), handler,
                          free_handler, GConnectFlags{});
}

}  // namespace zelvarion::webview::gtk
