// A notice that blocks nothing: a task dialog on a thread of its own, so the window and the
// event loop go on while it is open. Ownerless, because an owned dialog would disable its
// owner; the program can close it.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zelvarion::webview::win32 {

class Notice {
  public:
    Notice() = default;
    ~Notice() { close(); }
    Notice(const Notice&) = delete;
    Notice& operator=(const Notice&) = delete;

    // Replaces a notice that is open. A button is the default (Enter); its clicks call on_button
    // on the notice's own thread and leave the notice open.
    void show(const std::string& title, const std::string& message,
              const std::optional<std::string>& button, std::function<void()> on_button);
    void set_message(const std::string& message);
    void close();

    struct Shared;

  private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace zelvarion::webview::win32
