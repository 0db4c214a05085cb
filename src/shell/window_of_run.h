// What the run keeps of each open window, in one table: a window's entry is made with its first
// report (the script of its web view, asked as the shell makes it) and dropped with its
// Destroyed report, so a piece of per-window state added to WindowOfRun comes and goes with the
// rest. Event-loop thread only.
#pragma once

#include <map>

#include "platform/webview.h"
#include "shell/browser_input.h"
#include "shell/web_process_watch.h"
#include "shell/window_events.h"

namespace zelvarion::shell {

struct WindowOfRun {
    WindowGeometry geometry;       // what its pages last heard of its size and position
    WebProcessRecord web_process;  // what its web process did
    BrowserInputs inputs;          // its zoom
};

class WindowsOfRun {
  public:
    // The window's entry; a window not seen before gets a new one.
    WindowOfRun& of(webview::WindowId window) { return windows_[window]; }
    void drop(webview::WindowId window) { windows_.erase(window); }

  private:
    std::map<webview::WindowId, WindowOfRun> windows_;
};

}  // namespace zelvarion::shell
