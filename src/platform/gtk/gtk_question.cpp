/*
 * Asks a yes/no question and blocks the calling thread until it is answered. The box is built by a
 * closure posted to the event loop, and a promise on the heap carries the answer back; the path
 * that ends the question also frees it. The caller must not be the loop's own thread, since the
 * wait would keep the response from being delivered.
 */
#include <gtk/gtk.h>

#include <future>

#include "platform/webview.h"

namespace zelvarion::webview {
namespace {

void on_response(GtkDialog* dialog, gint response, gpointer data) {
    auto* answer = static_cast<std::promise<QuestionAnswer>*>(data);
    // Closing the box gives a response other than YES and so counts as No.
    answer->set_value(response == GTK_RESPONSE_YES ? QuestionAnswer::Yes : QuestionAnswer::No);
    delete answer;
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

}  // namespace

QuestionAnswer ask_question(const std::shared_ptr<EventLoop>& loop, const std::string& caption,
                            const std::string& message) {
    auto* answer = new std::promise<QuestionAnswer>();
    // Taken before the post, as the promise may already be freed when post returns.
    std::future<QuestionAnswer> future = answer->get_future();
    const bool posted = loop->post([answer, caption, message] {
        // No parent: the box belongs to no window and leaves every window usable.
        GtkWidget* dialog = gtk_message_dialog_new(nullptr, GtkDialogFlags{}, GTK_MESSAGE_QUESTION,
                                                   GTK_BUTTONS_YES_NO, "%s", message.c_str());
        if (dialog == nullptr) {
            answer->set_value(QuestionAnswer::NotShown);
            delete answer;
            return;
        }
        gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
        // GTK 3 message boxes show no symbol unless given one; the question mark is wanted here.
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        GtkWidget* icon = gtk_image_new_from_icon_name("dialog-question", GTK_ICON_SIZE_DIALOG);
        gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(dialog), icon);
        G_GNUC_END_IGNORE_DEPRECATIONS
        gtk_widget_show(icon);
        // Enter and the first focus both fall on No, so a stray key press does not agree.
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_NO);
        if (GtkWidget* no =
                gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_NO)) {
            gtk_widget_grab_focus(no);
        }
        g_signal_connect(dialog, "response", G_CALLBACK(on_response), answer);
        gtk_window_present(GTK_WINDOW(dialog));
    });
    if (!posted) {
        delete answer;
        return QuestionAnswer::NotShown;
    }
    return future.get();
}

}  // namespace zelvarion::webview
