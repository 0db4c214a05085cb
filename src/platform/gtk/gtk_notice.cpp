#include "platform/gtk/gtk_notice.h"

namespace zelvarion::webview::gtk {
namespace {

constexpr gint BUTTON_RESPONSE = 1;  // GTK's own responses are negative

}  // namespace

void Notice::show(GtkWindow* owner, const std::string& title, const std::string& message,
                  const std::optional<std::string>& button, std::function<void()> on_button) {
    close();
    dialog_ = gtk_message_dialog_new(owner, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_WARNING,
                                     GTK_BUTTONS_CLOSE, "%s", title.c_str());
    if (dialog_ == nullptr) return;
    on_button_ = std::move(on_button);
    gtk_window_set_title(GTK_WINDOW(dialog_), title.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog_), "%s", message.c_str());
    // GTK 3 message boxes show no symbol unless given one.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkWidget* icon = gtk_image_new_from_icon_name("dialog-warning", GTK_ICON_SIZE_DIALOG);
    gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(dialog_), icon);
    G_GNUC_END_IGNORE_DEPRECATIONS
    gtk_widget_show(icon);
    // The reason can be copied, to look it up or to pass it on.
    GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog_));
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
        gtk_dialog_add_action_widget(GTK_DIALOG(dialog_), widget, BUTTON_RESPONSE);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog_), BUTTON_RESPONSE);
        // With the focus on it, Enter presses it rather than selecting a label's text.
        gtk_widget_grab_focus(widget);
    }
    g_signal_connect(dialog_, "response", G_CALLBACK(responded), this);
    g_signal_connect(dialog_, "destroy", G_CALLBACK(forget), this);
    gtk_window_present(GTK_WINDOW(dialog_));
}

void Notice::set_message(const std::string& message) {
    if (dialog_ == nullptr) return;
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog_), "%s", message.c_str());
}

void Notice::close() {
    if (dialog_ != nullptr) gtk_widget_destroy(dialog_);  // forget() clears dialog_
}

void Notice::responded(GtkDialog* dialog, gint response, gpointer data) {
    auto& notice = *static_cast<Notice*>(data);
    if (response != BUTTON_RESPONSE) {
        gtk_widget_destroy(GTK_WIDGET(dialog));
        return;
    }
    // Copied: the call may replace or close the notice.
    if (const std::function<void()> on_button = notice.on_button_) on_button();
}

void Notice::forget(GtkWidget* dialog, gpointer data) {
    auto& notice = *static_cast<Notice*>(data);
    if (notice.dialog_ == dialog) {
        notice.dialog_ = nullptr;
        notice.on_button_ = nullptr;
    }
}

}  // namespace zelvarion::webview::gtk
