#include "platform/gtk/gtk_print.h"

#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>

#include <memory>

#include "platform/gtk/gobject_ptr.h"

namespace zelvarion::webview::gtk {
namespace {

constexpr const char* BEFORE_PRINT = "window.dispatchEvent(new Event(\"beforeprint\"))";
constexpr const char* AFTER_PRINT = "window.dispatchEvent(new Event(\"afterprint\"))";
// The view's open print dialog, and whether one is on its way (the page hearing beforeprint):
// a request meanwhile is the same print, so a page calling print() in a loop gets one dialog
// and one pair of events, and never takes the focus from it. The dialog stays above its window.
constexpr const char* OPEN_DIALOG = "zelvarion-print-dialog";
constexpr const char* DIALOG_COMING = "zelvarion-print-dialog-coming";
// The view's PrintHoldBack, made with its first print.
constexpr const char* HOLD_BACK = "zelvarion-print-hold-back";

PrintHoldBack& hold_back_of(WebKitWebView* view) {
    auto* hold = static_cast<PrintHoldBack*>(g_object_get_data(G_OBJECT(view), HOLD_BACK));
    if (hold == nullptr) {
        hold = new PrintHoldBack;
        g_object_set_data_full(G_OBJECT(view), HOLD_BACK, hold,
                               [](gpointer held) { delete static_cast<PrintHoldBack*>(held); });
    }
    return *hold;
}

auto now() {
    return PrintHoldBack::Clock::now();
}

// What the last print chose (printer, file, paper) is offered again, as browsers do.
struct LastChoice {
    GObjectPtr<GtkPrintSettings> settings;
    GObjectPtr<GtkPageSetup> page_setup;
};
LastChoice& last_choice() {
    static LastChoice choice;
    return choice;
}

struct PrintJob {
    GObjectPtr<WebKitWebView> view;  // held while the dialog is open
    PageScriptRunner run_script;

    ~PrintJob() { g_object_set_data(G_OBJECT(view.get()), OPEN_DIALOG, nullptr); }
};

void on_response(GtkDialog* dialog, gint response, gpointer data) {
    auto* job = static_cast<PrintJob*>(data);
    if (response == GTK_RESPONSE_OK) {
        hold_back_of(job->view.get()).printed();
        GtkPrintUnixDialog* chooser = GTK_PRINT_UNIX_DIALOG(dialog);
        const GObjectPtr<GtkPrintSettings> settings(gtk_print_unix_dialog_get_settings(chooser));
        GtkPageSetup* page_setup = gtk_print_unix_dialog_get_page_setup(chooser);
        last_choice().settings = another_reference(settings.get());
        last_choice().page_setup = another_reference(page_setup);
        // Shared by the copies the script's runner makes of its callback.
        std::shared_ptr<WebKitPrintOperation> operation =
            GObjectPtr<WebKitPrintOperation>(webkit_print_operation_new(job->view.get()));
        webkit_print_operation_set_print_settings(operation.get(), settings.get());
        webkit_print_operation_set_page_setup(operation.get(), page_setup);
        // WebKit tells the page itself around the print it makes (beforeprint, afterprint):
        // the dialog's pair is closed first, so each pair stays whole and in order.
        job->run_script(AFTER_PRINT, [operation = std::move(operation)](bool ran) {
            if (!ran) return;
            // Held until it has finished, failed prints included: the reference is the
            // handler's.
            WebKitPrintOperation* printing = another_reference(operation.get()).release();
            g_signal_connect(
                printing, "finished",
                G_CALLBACK(+[](WebKitPrintOperation* done, gpointer) { g_object_unref(done); }),
                nullptr);
            webkit_print_operation_print(printing);
        });
    } else {
        hold_back_of(job->view.get()).dismissed();
        // Told or gone, the page's hold runs from now.
        job->run_script(AFTER_PRINT,
                        [view = std::shared_ptr<WebKitWebView>(another_reference(job->view.get()))](
                            bool) { hold_back_of(view.get()).page_told(now()); });
    }
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

void open_dialog(WebKitWebView* view, const PageScriptRunner& run_script) {
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    if (!GTK_IS_WINDOW(top)) {
        run_script(AFTER_PRINT, nullptr);
        return;
    }
    GtkWidget* dialog = gtk_print_unix_dialog_new(nullptr, GTK_WINDOW(top));
    GtkPrintUnixDialog* chooser = GTK_PRINT_UNIX_DIALOG(dialog);
    gtk_print_unix_dialog_set_manual_capabilities(
        chooser, static_cast<GtkPrintCapabilities>(
                     GTK_PRINT_CAPABILITY_PAGE_SET | GTK_PRINT_CAPABILITY_COPIES |
                     GTK_PRINT_CAPABILITY_COLLATE | GTK_PRINT_CAPABILITY_REVERSE |
                     GTK_PRINT_CAPABILITY_SCALE | GTK_PRINT_CAPABILITY_GENERATE_PDF |
                     GTK_PRINT_CAPABILITY_GENERATE_PS | GTK_PRINT_CAPABILITY_NUMBER_UP |
                     GTK_PRINT_CAPABILITY_NUMBER_UP_LAYOUT));
    if (last_choice().settings != nullptr) {
        gtk_print_unix_dialog_set_settings(chooser, last_choice().settings.get());
    }
    if (last_choice().page_setup != nullptr) {
        gtk_print_unix_dialog_set_page_setup(chooser, last_choice().page_setup.get());
    }
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
    g_object_set_data(G_OBJECT(view), OPEN_DIALOG, dialog);
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(on_response),
        new PrintJob{another_reference(view), run_script},
        [](gpointer data, GClosure*) { delete static_cast<PrintJob*>(data); },
        static_cast<GConnectFlags>(0));
    gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace

void print_page(WebKitWebView* view, PrintAsker asker, const PageScriptRunner& run_script) {
    if (g_object_get_data(G_OBJECT(view), OPEN_DIALOG) != nullptr ||
        g_object_get_data(G_OBJECT(view), DIALOG_COMING) != nullptr) {
        return;
    }
    // Held back as browsers do, without a word to the page: no events, no dialog.
    if (!hold_back_of(view).opens(asker, now())) return;
    // The dialog opens once the page has heard beforeprint; the window may be gone by then.
    g_object_set_data(G_OBJECT(view), DIALOG_COMING, GINT_TO_POINTER(1));
    run_script(BEFORE_PRINT, [view = std::shared_ptr<WebKitWebView>(another_reference(view)),
                              run_script](bool ran) {
        g_object_set_data(G_OBJECT(view.get()), DIALOG_COMING, nullptr);
        if (ran) open_dialog(view.get(), run_script);
    });
}

}  // namespace zelvarion::webview::gtk
