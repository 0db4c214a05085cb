// A notice that blocks nothing: a task dialog on a thread of its own, so the window and the
// event loop go on while it is open. Ownerless, because an owned dialog would disable its
// owner; the program can close it.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

namespace zelvarion::webview::win32 {

class Notice {
  public:
    Notice() = default;
    ~Notice() { close(); }
    Notice(const Notice&) = delete;
    Notice& operator=(const Notice&) = delete;

    // One at a time: while one is open, another is not shown.
    void show(const std::string& title, const std::string& message);
    void close();

    struct Shared;

  private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace zelvarion::webview::win32
