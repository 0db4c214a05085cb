// The shell's own window events as pages that listen to them receive them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "bridge/json.h"
#include "platform/webview.h"

namespace zelvarion::shell {

struct PageEvent {
    std::string_view name;  // "kovra://resize", ...
    bridge::Json payload;
};

PageEvent page_event_for(const webview::WindowEvent& event);

// The last size and position a window's pages were told of: the toolkit reports both with
// every configure, while "kovra://resize" and "kovra://move" mean a change. Event-loop thread
// only.
class WindowGeometry {
  public:
    // False for a size or position that is the one last passed on.
    bool changes_anything(const webview::WindowEvent& event);

  private:
    std::optional<std::pair<std::int64_t, std::int64_t>> size_;
    std::optional<std::pair<std::int64_t, std::int64_t>> position_;
};

}  // namespace zelvarion::shell
