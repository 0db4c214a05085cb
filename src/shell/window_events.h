// The shell's own window events as pages that listen to them receive them.
#pragma once

#include <optional>
#include <string_view>

#include "bridge/json.h"
#include "platform/webview.h"

namespace zelvarion::shell {

struct PageEvent {
    std::string_view name;  // "kovra://resize", ...
    bridge::Json payload;
};

PageEvent page_event_for(const webview::WindowEvent& event);

}  // namespace zelvarion::shell
