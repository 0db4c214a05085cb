#include "platform/gtk/gtk_file_drop.h"

namespace zelvarion::webview::gtk {
namespace {

struct DropHandler {
    FilesDropped on_drop;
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

gboolean on_drag_motion(GtkWidget* view, GdkDragContext* context, gint, gint, guint time,
                        gpointer) {
    if (!is_outside_file_drag(view, context)) return FALSE;
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;
}

gboolean on_drag_drop(GtkWidget* view, GdkDragContext* context, gint, gint, guint time, gpointer) {
    if (!is_outside_file_drag(view, context)) return FALSE;
    gtk_drag_get_data(view, context, gdk_atom_intern_static_string("text/uri-list"), time);
    return TRUE;
}

void on_drag_data_received(GtkWidget* view, GdkDragContext* context, gint, gint,
                           GtkSelectionData* data, guint, guint time, gpointer user_data) {
    if (gtk_drag_get_source_widget(context) != nullptr) return;
    g_signal_stop_emission_by_name(view, "drag-data-received");
    std::vector<std::string> paths;
    if (gchar** uris = gtk_selection_data_get_uris(data)) {
        for (gchar** uri = uris; *uri != nullptr; ++uri) {
            if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
                paths.emplace_back(path);
                g_free(path);
            }
        }
        g_strfreev(uris);
    }
    gtk_drag_finish(context, !paths.empty(), FALSE, time);
    if (!paths.empty()) static_cast<DropHandler*>(user_data)->on_drop(std::move(paths));
}

void free_handler(gpointer data, GClosure*) {
    delete static_cast<DropHandler*>(data);
}

}  // namespace

void install_file_drop_handler(GtkWidget* view, FilesDropped on_drop) {
    auto* handler = new DropHandler{std::move(on_drop)};
    g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), nullptr);
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), nullptr);
    g_signal_connect_data(view, "drag-data-received", G_CALLBACK(on_drag_data_received), handler,
                          free_handler, GConnectFlags{});
}

}  // namespace zelvarion::webview::gtk
