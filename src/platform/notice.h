// A notice that belongs to a window and blocks nothing: a message with a sign, a button that
// closes it and maybe one button more; the window and the event loop go on while it is open, and
// the user closes it, or the program does, or it closes by itself. It never takes the keyboard
// from the window as it appears. Declared once; each window shell carries it out with its
// toolkit's box.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/webview.h"

namespace zelvarion::webview {

// The toolkit's own window a notice belongs to (a GtkWindow*, an HWND), where the toolkit ties
// a notice to its window.
using ToolkitWindow = void*;

class Notice {
  public:
    // The button's clicks reach the program on this loop; close_button labels the button that
    // closes a notice.
    Notice(std::shared_ptr<EventLoop> loop, std::string close_button);
    ~Notice();  // closes the notice that is open
    Notice(const Notice&) = delete;
    Notice& operator=(const Notice&) = delete;

    // Replaces a notice that is open. A button is the default (Enter); its clicks call on_button
    // on the event loop and leave the notice open.
    void show(ToolkitWindow owner, const std::string& title, const std::string& message,
              const std::optional<std::string>& button, std::function<void()> on_button,
              const NoticeLook& look);
    // The open notice's message anew; nothing when none is open.
    void set_message(const std::string& message);
    // Brings the open notice of owner to the front, without the keyboard, once the window has
    // been focused: the focused window must not bury its notice. False when no notice of owner
    // is open.
    bool bring_forward(ToolkitWindow owner);
    void close();

    struct State;  // the toolkit's

  private:
    std::unique_ptr<State> state_;
};

}  // namespace zelvarion::webview
