// A notice that belongs to a window and blocks nothing: a message box with a warning sign and a
// Close button, not modal, gone with its window.
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace zelvarion::webview::gtk {

class Notice {
  public:
    Notice() = default;
    ~Notice() { close(); }
    Notice(const Notice&) = delete;
    Notice& operator=(const Notice&) = delete;

    // Replaces a notice that is open.
    void show(GtkWindow* owner, const std::string& title, const std::string& message);
    void close();

  private:
    static void forget(GtkWidget* dialog, gpointer data);
    GtkWidget* dialog_ = nullptr;
};

}  // namespace zelvarion::webview::gtk
