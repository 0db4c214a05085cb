// A notice that belongs to a window and blocks nothing: a message box with a warning sign and a
// Close button, and maybe one button more, not modal, gone with its window.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

namespace zelvarion::webview::gtk {

class Notice {
  public:
    Notice() = default;
    ~Notice() { close(); }
    Notice(const Notice&) = delete;
    Notice& operator=(const Notice&) = delete;

    // Replaces a notice that is open. A button is the default (Enter); its clicks call
    // on_button and leave the notice open.
    void show(GtkWindow* owner, const std::string& title, const std::string& message,
              const std::optional<std::string>& button, std::function<void()> on_button);
    void set_message(const std::string& message);
    void close();

  private:
    static void responded(GtkDialog* dialog, gint response, gpointer data);
    static void forget(GtkWidget* dialog, gpointer data);
    GtkWidget* dialog_ = nullptr;
    std::function<void()> on_button_;
};

}  // namespace zelvarion::webview::gtk
