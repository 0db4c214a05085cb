// The shell's own window events as pages that listen to them receive them.
#pragma once

#include <cstdint>
#include <map>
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

// The last size and position the pages were told of, per window: the toolkit reports both
// with every configure, while "kovra://resize" and "kovra://move" mean a change. Event-loop
// thread only.
class GeometryMemory {
  public:
    // False for a size or position that is the one last passed on; a destroyed window is
    // forgotten.
    bool changes_anything(webview::WindowId window, const webview::WindowEvent& event);

  private:
    struct Geometry {
        std::optional<std::pair<std::int64_t, std::int64_t>> size;
        std::optional<std::pair<std::int64_t, std::int64_t>> position;
    };
    std::map<webview::WindowId, Geometry> windows_;
};

}  // namespace zelvarion::shell
