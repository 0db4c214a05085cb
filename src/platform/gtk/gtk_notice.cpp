// The notice on GTK: a message box with a warning sign, not modal, gone with its window. GTK
// calls its handlers on the event loop's thread.
#include <gtk/gtk.h>

#include "platform/notice.h"

namespace zelvarion::webview {
namespace {

constexpr gint BUTTON_RESPONSE = 1;  // GTK's own responses are negative

}  // namespace

struct Notice::State {
    GtkWidget* dialog = nullptr;
    std::function<void()> on_button;

    static void responded(GtkDialog* dialog, gint response, gpointer data);
    static void forget(GtkWidget* dialog, gpointer data);
};

Notice::Notice(std::shared_ptr<EventLoop>) : state_(std::make_unique<State>()) {}

Notice::~Notice() {
    close();
}

void Notice::show(ToolkitWindow owner, const std::string& title, const std::string& message,
                  const std::optional<std::string>& button, std::function<void()> on_button) {
    close();
    GtkWidget*& dialog = state_->dialog;
    dialog = gtk_message_dialog_new(static_cast<GtkWindow*>(owner), GTK_DIALOG_DESTROY_WITH_PARENT,
                                    GTK_MESSAGE_WARNING, GTK_BUTTONS_CLOSE, "%s", title.c_str());
    if (dialog == nullptr) return;
    state_->on_button = std::move(on_button);
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", message.c_str());
    // GTK 3 message boxes show no symbol unless given one.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkWidget* icon = gtk_image_new_from_icon_name("dialog-warning", GTK_ICON_SIZE_DIALOG);
    gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(dialog), icon);
    G_GNUC_END_IGNORE_DEPRECATIONS
    gtk_widget_show(icon);
    // The reason can be copied, to look it up or to pass it on.
    GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
    GList* labels = gtk_container_get_children(GTK_CONTAINER(area));
    for (GList* item = labels; item != nullptr; item = item->next) {
        if (GTK_IS_LABEL(item->data)) gtk_label_set_selectable(GTK_LABEL(item->data), TRUE);
    }
    g_list_free(labels);
    if (button) {
        // Plain text: an underscore in it is no mnemonic.
        GtkWidget* widget = gtk_button_new_with_label(button->c_str());
        gtk_widget_set_can_default(widget, TRUE);
        gtk_widget_show(widget);
        gtk_dialog_add_action_widget(GTK_DIALOG(dialog), widget, BUTTON_RESPONSE);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), BUTTON_RESPONSE);
        // With the focus on it, Enter presses it rather than selecting a label's text.
        gtk_widget_grab_focus(widget);
    }
    g_signal_connect(dialog, "response", G_CALLBACK(State::responded), state_.get());
    g_signal_connect(dialog, "destroy", G_CALLBACK(State::forget), state_.get());
    gtk_window_present(GTK_WINDOW(dialog));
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
    // The window manager brings the window it belongs to along.
    gtk_window_present(GTK_WINDOW(dialog));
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
        notice.dialog = nullptr;
        notice.on_button = nullptr;
    }
}

}  // namespace zelvarion::webview
