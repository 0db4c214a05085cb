// The notice on GTK: a message box with a sign, not modal, gone with its window. GTK calls its
// handlers on the event loop's thread.
#include <gtk/gtk.h>

#include "platform/gtk/gobject_ptr.h"
#include "platform/notice.h"

namespace zelvarion::webview {
namespace {

constexpr gint BUTTON_RESPONSE = 1;  // GTK's own responses are negative
// Between the notice and the edges of the page it sits on.
constexpr int CORNER_MARGIN = 12;

}  // namespace

struct Notice::State {
    std::string close_button;
    GtkWidget* dialog = nullptr;
    std::function<void()> on_button;
    std::optional<std::chrono::milliseconds> closes_after;
    guint close_timer = 0;

    void stop_timer() {
        if (close_timer != 0) g_source_remove(close_timer);
        close_timer = 0;
    }
    void start_timer();
    bool pointer_on_dialog() const;

    static void responded(GtkDialog* dialog, gint response, gpointer data);
    static void forget(GtkWidget* dialog, gpointer data);
};

namespace {

// The notice's top right corner at the top right corner of the owner's page, where browsers
// show their downloads; the window manager keeps a position the program gives.
void place_at_top_corner(GtkWindow* dialog, GtkWindow* owner) {
    GdkWindow* page = gtk_widget_get_window(GTK_WIDGET(owner));
    if (page == nullptr) return;
    int x = 0;
    int y = 0;
    gdk_window_get_origin(page, &x, &y);
    GtkRequisition size{};
    gtk_widget_get_preferred_size(GTK_WIDGET(dialog), nullptr, &size);
    gtk_window_move(dialog, x + gdk_window_get_width(page) - size.width - CORNER_MARGIN,
                    y + CORNER_MARGIN);
}

// Shown without the keyboard: the window manager is asked not to focus it as it maps, and it
// takes no focus until it is up. From then on a click (or the user's window switching) gives it
// the keyboard, so Enter and Escape work in it.
void show_without_focus(GtkWindow* dialog) {
    gtk_window_set_focus_on_map(dialog, FALSE);
    gtk_window_set_accept_focus(dialog, FALSE);
    g_signal_connect(dialog, "map-event", G_CALLBACK(+[](GtkWidget* shown, GdkEvent*, gpointer) {
                         gtk_window_set_accept_focus(GTK_WINDOW(shown), TRUE);
                         return FALSE;
                     }),
                     nullptr);
    gtk_widget_show(GTK_WIDGET(dialog));
}

// A button of plain text that may be the default.
GtkWidget* add_button(GtkDialog* dialog, const std::string& label, gint response) {
    GtkWidget* widget = gtk_button_new_with_label(label.c_str());
    gtk_widget_set_can_default(widget, TRUE);
    gtk_widget_show(widget);
    gtk_dialog_add_action_widget(dialog, widget, response);
    return widget;
}

gboolean on_pointer_in(GtkWidget*, GdkEventCrossing*, gpointer data) {
    static_cast<Notice::State*>(data)->stop_timer();
    return FALSE;
}

gboolean on_pointer_out(GtkWidget*, GdkEventCrossing* crossing, gpointer data) {
    // Onto one of its own widgets is still on it.
    if (crossing->detail != GDK_NOTIFY_INFERIOR) static_cast<Notice::State*>(data)->start_timer();
    return FALSE;
}

}  // namespace

void Notice::State::start_timer() {
    stop_timer();
    if (!closes_after || dialog == nullptr) return;
    close_timer = g_timeout_add(
        static_cast<guint>(closes_after->count()),
        [](gpointer data) -> gboolean {
            auto& notice = *static_cast<State*>(data);
            notice.close_timer = 0;
            // The pointer came onto it without a crossing the notice saw: leaving starts again.
            if (!notice.pointer_on_dialog()) gtk_widget_destroy(notice.dialog);
            return G_SOURCE_REMOVE;
        },
        this);
}

bool Notice::State::pointer_on_dialog() const {
    GdkWindow* window = gtk_widget_get_window(dialog);
    if (window == nullptr) return false;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window));
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr) return false;
    int x = 0;
    int y = 0;
    gdk_window_get_device_position(window, pointer, &x, &y, nullptr);
    return x >= 0 && y >= 0 && x < gdk_window_get_width(window) &&
           y < gdk_window_get_height(window);
}

Notice::Notice(std::shared_ptr<EventLoop>, std::string close_button)
    : state_(std::make_unique<State>()) {
    state_->close_button = std::move(close_button);
}

Notice::~Notice() {
    close();
}

void Notice::show(ToolkitWindow owner, const std::string& title, const std::string& message,
                  const std::optional<std::string>& button, std::function<void()> on_button,
                  const NoticeLook& look) {
    close();
    const bool information = look.sign == NoticeLook::Sign::Information;
    GtkWidget*& dialog = state_->dialog;
    dialog = gtk_message_dialog_new(static_cast<GtkWindow*>(owner), GTK_DIALOG_DESTROY_WITH_PARENT,
                                    information ? GTK_MESSAGE_INFO : GTK_MESSAGE_WARNING,
                                    GTK_BUTTONS_NONE, "%s", title.c_str());
    if (dialog == nullptr) return;
    state_->on_button = std::move(on_button);
    state_->closes_after = look.closes_after;
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", message.c_str());
    // GTK 3 message boxes show no symbol unless given one.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkWidget* icon = gtk_image_new_from_icon_name(
        information ? "dialog-information" : "dialog-warning", GTK_ICON_SIZE_DIALOG);
    gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(dialog), icon);
    G_GNUC_END_IGNORE_DEPRECATIONS
    gtk_widget_show(icon);
    // The reason can be copied, to look it up or to pass it on.
    GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
    const gtk::GListPtr labels(gtk_container_get_children(GTK_CONTAINER(area)));
    for (GList* item = labels.get(); item != nullptr; item = item->next) {
        if (GTK_IS_LABEL(item->data)) gtk_label_set_selectable(GTK_LABEL(item->data), TRUE);
    }
    // Plain texts: an underscore in them is no mnemonic. The program's own words, not the
    // toolkit's, which follow the system's language.
    GtkWidget* default_widget =
        add_button(GTK_DIALOG(dialog), state_->close_button, GTK_RESPONSE_CLOSE);
    gint default_response = GTK_RESPONSE_CLOSE;
    if (button) {
        default_widget = add_button(GTK_DIALOG(dialog), *button, BUTTON_RESPONSE);
        default_response = BUTTON_RESPONSE;
    }
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), default_response);
    // With the focus on it once the notice has the keyboard, Enter presses it rather than
    // selecting a label's text.
    gtk_widget_grab_focus(default_widget);
    g_signal_connect(dialog, "response", G_CALLBACK(State::responded), state_.get());
    g_signal_connect(dialog, "destroy", G_CALLBACK(State::forget), state_.get());
    if (look.closes_after) {
        gtk_widget_add_events(dialog, GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK);
        g_signal_connect(dialog, "enter-notify-event", G_CALLBACK(on_pointer_in), state_.get());
        g_signal_connect(dialog, "leave-notify-event", G_CALLBACK(on_pointer_out), state_.get());
    }
    if (look.place == NoticeLook::Place::TopCorner) {
        place_at_top_corner(GTK_WINDOW(dialog), static_cast<GtkWindow*>(owner));
    }
    show_without_focus(GTK_WINDOW(dialog));
    state_->start_timer();
}

void Notice::set_message(const std::string& message) {
    if (state_->dialog == nullptr) return;
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(state_->dialog), "%s",
                                             message.c_str());
}

bool Notice::bring_forward(ToolkitWindow owner) {
    GtkWidget* dialog = state_->dialog;
    if (dialog == nullptr || gtk_window_get_transient_for(GTK_WINDOW(dialog)) != owner)
        return false;
    // Raised, not presented: presenting would ask the window manager for the focus.
    if (GdkWindow* shown = gtk_widget_get_window(dialog)) gdk_window_raise(shown);
    return true;
}

void Notice::close() {
    // forget() clears the dialog
    if (state_->dialog != nullptr) gtk_widget_destroy(state_->dialog);
}

void Notice::State::responded(GtkDialog* dialog, gint response, gpointer data) {
    auto& notice = *static_cast<State*>(data);
    if (response != BUTTON_RESPONSE) {
        gtk_widget_destroy(GTK_WIDGET(dialog));
        return;
    }
    // Copied: the call may replace or close the notice.
    if (const std::function<void()> on_button = notice.on_button) on_button();
}

void Notice::State::forget(GtkWidget* dialog, gpointer data) {
    auto& notice = *static_cast<State*>(data);
    if (notice.dialog == dialog) {
        notice.stop_timer();
        notice.dialog = nullptr;
        notice.on_button = nullptr;
        notice.closes_after.reset();
    }
}

}  // namespace zelvarion::webview
