#include "platform/gtk/gtk_window_operations.h"

#include "platform/gtk/gobject_ptr.h"
#include "platform/window_theme.h"

namespace zelvarion::webview::gtk {
namespace {

int scale_of(GtkWindow* window) {
    return gtk_widget_get_scale_factor(GTK_WIDGET(window));
}

// GTK works in logical pixels.
std::pair<int, int> logical(GtkWindow* window, const Dimensions& dimensions) {
    const auto [first, second] = logical_pixels(dimensions, scale_of(window));
    return {static_cast<int>(first), static_cast<int>(second)};
}

// What GTK reports in logical pixels, as the page is told it: in physical ones.
std::int64_t physical(int value, double scale) {
    return physical_pixels(value, PixelKind::Logical, scale);
}

GdkWindow* surface_of(GtkWindow* window) {
    return gtk_widget_get_window(GTK_WIDGET(window));
}

bool has_state(GtkWindow* window, GdkWindowState state) {
    GdkWindow* surface = surface_of(window);
    return surface != nullptr && (gdk_window_get_state(surface) & state) != 0;
}

MonitorInfo monitor_info(GdkMonitor* monitor) {
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    const double scale = gdk_monitor_get_scale_factor(monitor);
    MonitorInfo info;
    if (const char* model = gdk_monitor_get_model(monitor)) info.name = model;
    info.size = {physical(area.width, scale), physical(area.height, scale)};
    info.position = {physical(area.x, scale), physical(area.y, scale)};
    info.scale = scale;
    return info;
}

GdkMonitor* current_monitor(GtkWindow* window) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    if (GdkWindow* surface = surface_of(window)) {
        return gdk_display_get_monitor_at_window(display, surface);
    }
    return gdk_display_get_n_monitors(display) > 0 ? gdk_display_get_monitor(display, 0) : nullptr;
}

GdkRectangle frame_of(GtkWindow* window) {
    GdkRectangle frame{};
    if (GdkWindow* surface = surface_of(window)) gdk_window_get_frame_extents(surface, &frame);
    return frame;
}

// The window manager's buttons follow the flags (Motif hints on X11).
void apply_functions(GtkWindow* window, const WindowExtras& extras) {
    GdkWindow* surface = surface_of(window);
    if (surface == nullptr) return;
    int removed = 0;
    if (!extras.maximizable) removed |= GDK_FUNC_MAXIMIZE;
    if (!extras.minimizable) removed |= GDK_FUNC_MINIMIZE;
    // GDK_FUNC_ALL together with others means all but those.
    gdk_window_set_functions(
        surface, static_cast<GdkWMFunction>(removed == 0 ? GDK_FUNC_ALL : GDK_FUNC_ALL | removed));
}

std::expected<GObjectPtr<GdkPixbuf>, std::string> icon_pixbuf(const IconImage& icon) {
    GErrorSlot error;
    GObjectPtr<GdkPixbuf> pixbuf;
    switch (icon.kind) {
        case IconImage::Kind::Path:
            pixbuf.reset(gdk_pixbuf_new_from_file(icon.path.c_str(), error.out()));
            break;
        case IconImage::Kind::FileBytes: {
            const GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
            if (gdk_pixbuf_loader_write(loader.get(), icon.bytes.data(), icon.bytes.size(),
                                        error.out()) &&
                gdk_pixbuf_loader_close(loader.get(), error.out())) {
                // The loader's own image, which goes with the loader unless held.
                if (GdkPixbuf* loaded = gdk_pixbuf_loader_get_pixbuf(loader.get())) {
                    pixbuf.reset(GDK_PIXBUF(g_object_ref(loaded)));
                }
            } else {
                gdk_pixbuf_loader_close(loader.get(), nullptr);
            }
            break;
        }
        case IconImage::Kind::Rgba: {
            const GBytesPtr bytes(g_bytes_new(icon.bytes.data(), icon.bytes.size()));
            pixbuf.reset(gdk_pixbuf_new_from_bytes(
                bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                static_cast<int>(icon.height), static_cast<int>(icon.width) * 4));
            break;
        }
    }
    if (pixbuf == nullptr) {
        std::string text = "invalid icon: ";
        text += error.get() != nullptr ? error.get()->message : "the image cannot be read";
        return std::unexpected(text);
    }
    return pixbuf;
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* extras = static_cast<WindowExtras*>(data);
    extras->press_button = event->button;
    extras->press_x = event->x_root;
    extras->press_y = event->y_root;
    extras->press_time = event->time;
    return FALSE;
}

void toggle_maximize(GtkWindow* window) {
    if (gtk_window_is_maximized(window)) {
        gtk_window_unmaximize(window);
    } else {
        gtk_window_maximize(window);
    }
}

}  // namespace

void apply_size_limits(GtkWindow* window, const WindowExtras& extras) {
    GdkGeometry geometry{};
    int mask = 0;
    if (extras.min_size) {
        geometry.min_width = extras.min_size->first;
        geometry.min_height = extras.min_size->second;
        mask |= GDK_HINT_MIN_SIZE;
    }
    if (extras.max_size) {
        geometry.max_width = extras.max_size->first;
        geometry.max_height = extras.max_size->second;
        mask |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(window, nullptr, &geometry, static_cast<GdkWindowHints>(mask));
}

void track_button_presses(WebKitWebView* view, WindowExtras& extras) {
    g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), &extras);
}

bool system_prefers_dark() {
    gboolean prefer_dark = FALSE;
    gchar* name = nullptr;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefer_dark,
                 "gtk-theme-name", &name, nullptr);
    const GCharPtr theme_name(name);
    return prefer_dark || (theme_name != nullptr && g_str_has_suffix(theme_name.get(), "-dark"));
}

std::expected<WindowAnswer, std::string> carry_out_operation(GtkWindow* window, WebKitWebView* view,
                                                             WindowExtras& extras,
                                                             const WindowOperation& operation) {
    const double scale = scale_of(window);
    switch (operation.type) {
        case ManageType::ScaleFactor:
            return scale;
        case ManageType::InnerPosition: {
            int x = 0;
            int y = 0;
            if (GdkWindow* surface = surface_of(window)) gdk_window_get_origin(surface, &x, &y);
            return PhysicalPoint{physical(x, scale), physical(y, scale)};
        }
        case ManageType::OuterPosition: {
            const GdkRectangle frame = frame_of(window);
            return PhysicalPoint{physical(frame.x, scale), physical(frame.y, scale)};
        }
        case ManageType::InnerSize: {
            GdkWindow* surface = surface_of(window);
            int width = 0;
            int height = 0;
            if (surface != nullptr) {
                width = gdk_window_get_width(surface);
                height = gdk_window_get_height(surface);
            } else {
                gtk_window_get_size(window, &width, &height);
            }
            return PhysicalExtent{physical(width, scale), physical(height, scale)};
        }
        case ManageType::OuterSize: {
            const GdkRectangle frame = frame_of(window);
            return PhysicalExtent{physical(frame.width, scale), physical(frame.height, scale)};
        }
        case ManageType::IsFullscreen:
            return has_state(window, GDK_WINDOW_STATE_FULLSCREEN);
        case ManageType::IsMinimized:
            return has_state(window, GDK_WINDOW_STATE_ICONIFIED);
        case ManageType::IsMaximized:
            return static_cast<bool>(gtk_window_is_maximized(window));
        case ManageType::IsFocused:
            return static_cast<bool>(gtk_window_is_active(window));
        case ManageType::IsDecorated:
            return static_cast<bool>(gtk_window_get_decorated(window));
        case ManageType::IsResizable:
            return static_cast<bool>(gtk_window_get_resizable(window));
        case ManageType::IsMaximizable:
            return extras.maximizable;
        case ManageType::IsMinimizable:
            return extras.minimizable;
        case ManageType::IsClosable:
            return static_cast<bool>(gtk_window_get_deletable(window));
        case ManageType::IsVisible:
            return static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(window)));
        case ManageType::Title: {
            const char* title = gtk_window_get_title(window);
            return std::string(title == nullptr ? "" : title);
        }
        case ManageType::CurrentMonitor: {
            GdkMonitor* monitor = current_monitor(window);
            return monitor != nullptr ? std::optional(monitor_info(monitor)) : std::nullopt;
        }
        case ManageType::PrimaryMonitor: {
            GdkMonitor* monitor =
                gdk_display_get_primary_monitor(gtk_widget_get_display(GTK_WIDGET(window)));
            return monitor != nullptr ? std::optional(monitor_info(monitor)) : std::nullopt;
        }
        case ManageType::AvailableMonitors: {
            GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
            std::vector<MonitorInfo> monitors;
            for (int at = 0; at < gdk_display_get_n_monitors(display); ++at) {
                monitors.push_back(monitor_info(gdk_display_get_monitor(display, at)));
            }
            return monitors;
        }
        case ManageType::Theme:
            return window_theme(extras.theme, system_prefers_dark());
        case ManageType::Center: {
            GdkMonitor* monitor = current_monitor(window);
            if (monitor == nullptr) return std::unexpected(std::string("no monitor to center on"));
            GdkRectangle area{};
            gdk_monitor_get_workarea(monitor, &area);
            GdkRectangle frame = frame_of(window);
            if (frame.width == 0) gtk_window_get_size(window, &frame.width, &frame.height);
            gtk_window_move(window, area.x + (area.width - frame.width) / 2,
                            area.y + (area.height - frame.height) / 2);
            break;
        }
        case ManageType::RequestUserAttention:
            gtk_window_set_urgency_hint(window, operation.attention != Attention::None);
            break;
        case ManageType::SetResizable:
            gtk_window_set_resizable(window, operation.flag);
            break;
        case ManageType::SetMaximizable:
            extras.maximizable = operation.flag;
            apply_functions(window, extras);
            break;
        case ManageType::SetMinimizable:
            extras.minimizable = operation.flag;
            apply_functions(window, extras);
            break;
        case ManageType::SetClosable:
            gtk_window_set_deletable(window, operation.flag);
            break;
        case ManageType::SetTitle:
            gtk_window_set_title(window, operation.text.c_str());
            break;
        case ManageType::Maximize:
            gtk_window_maximize(window);
            break;
        case ManageType::Unmaximize:
            gtk_window_unmaximize(window);
            break;
        case ManageType::ToggleMaximize:
            toggle_maximize(window);
            break;
        case ManageType::ToggleMaximizeIfResizable:
            if (gtk_window_get_resizable(window)) toggle_maximize(window);
            break;
        case ManageType::Minimize:
            gtk_window_iconify(window);
            break;
        case ManageType::Unminimize:
            gtk_window_deiconify(window);
            break;
        case ManageType::Show:
            gtk_widget_show(GTK_WIDGET(window));
            break;
        case ManageType::Hide:
            gtk_widget_hide(GTK_WIDGET(window));
            break;
        case ManageType::Close:
            gtk_widget_destroy(GTK_WIDGET(window));
            break;
        case ManageType::SetDecorations:
            gtk_window_set_decorated(window, operation.flag);
            break;
        case ManageType::SetAlwaysOnTop:
            gtk_window_set_keep_above(window, operation.flag);
            break;
        case ManageType::SetContentProtected:
            break;  // X11 has no protected window content
        case ManageType::SetSize: {
            const auto [width, height] = logical(window, *operation.dimensions);
            if (width <= 0 || height <= 0) {
                return std::unexpected(std::string("a window size must be positive"));
            }
            gtk_window_resize(window, width, height);
            break;
        }
        case ManageType::SetMinSize:
        case ManageType::SetMaxSize: {
            auto& limit =
                operation.type == ManageType::SetMinSize ? extras.min_size : extras.max_size;
            limit = operation.dimensions ? std::optional(logical(window, *operation.dimensions))
                                         : std::nullopt;
            apply_size_limits(window, extras);
            break;
        }
        case ManageType::SetPosition: {
            const auto [x, y] = logical(window, *operation.dimensions);
            gtk_window_move(window, x, y);
            break;
        }
        case ManageType::SetFullscreen:
            if (operation.flag) {
                gtk_window_fullscreen(window);
            } else {
                gtk_window_unfullscreen(window);
            }
            break;
        case ManageType::SetFocus:
            gtk_window_present(window);
            break;
        case ManageType::SetIcon: {
            auto pixbuf = icon_pixbuf(operation.icon);
            if (!pixbuf) return std::unexpected(pixbuf.error());
            gtk_window_set_icon(window, pixbuf->get());
            break;
        }
        case ManageType::SetSkipTaskbar:
            gtk_window_set_skip_taskbar_hint(window, operation.flag);
            gtk_window_set_skip_pager_hint(window, operation.flag);
            break;
        case ManageType::SetCursorGrab: {
            GdkSeat* seat =
                gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window)));
            GdkWindow* surface = surface_of(window);
            if (!operation.flag) {
                gdk_seat_ungrab(seat);
                break;
            }
            if (surface == nullptr ||
                gdk_seat_grab(seat, surface, GDK_SEAT_CAPABILITY_ALL_POINTING, TRUE, nullptr,
                              nullptr, nullptr, nullptr) != GDK_GRAB_SUCCESS) {
                return std::unexpected(std::string("the pointer cannot be grabbed"));
            }
            break;
        }
        case ManageType::SetCursorVisible:
        case ManageType::SetCursorIcon: {
            GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(view));
            if (surface == nullptr) break;
            GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
            GObjectPtr<GdkCursor> cursor;
            if (operation.type == ManageType::SetCursorVisible) {
                if (!operation.flag) {
                    cursor.reset(gdk_cursor_new_for_display(display, GDK_BLANK_CURSOR));
                }
            } else {
                cursor.reset(gdk_cursor_new_from_name(display, operation.text.c_str()));
                if (cursor == nullptr) {
                    return std::unexpected("the cursor theme has no cursor " + operation.text);
                }
            }
            gdk_window_set_cursor(surface, cursor.get());
            break;
        }
        case ManageType::SetCursorPosition: {
            GdkWindow* surface = surface_of(window);
            if (surface == nullptr) return std::unexpected(std::string("the window is not shown"));
            int origin_x = 0;
            int origin_y = 0;
            gdk_window_get_origin(surface, &origin_x, &origin_y);
            const auto [x, y] = logical(window, *operation.dimensions);
            GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
            GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
            gdk_device_warp(pointer, gtk_widget_get_screen(GTK_WIDGET(window)), origin_x + x,
                            origin_y + y);
            break;
        }
        case ManageType::SetIgnoreCursorEvents:
            if (operation.flag) {
                const Owned<cairo_region_t, cairo_region_destroy> nothing(cairo_region_create());
                gtk_widget_input_shape_combine_region(GTK_WIDGET(window), nothing.get());
            } else {
                gtk_widget_input_shape_combine_region(GTK_WIDGET(window), nullptr);
            }
            break;
        case ManageType::StartDragging:
            if (extras.press_button == 0) {
                return std::unexpected(std::string("no mouse button was pressed in the window"));
            }
            gtk_window_begin_move_drag(window, static_cast<gint>(extras.press_button),
                                       static_cast<gint>(extras.press_x),
                                       static_cast<gint>(extras.press_y), extras.press_time);
            break;
        case ManageType::Print:
            // The answer does not wait for the dialog, which blocks nothing.
            if (extras.print) extras.print();
            break;
    }
    return std::monostate{};
}

}  // namespace zelvarion::webview::gtk
