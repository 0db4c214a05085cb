// The page scripts, compiled in from src/bridge/scripts/*.js (one constant per file).
#pragma once

#include <string_view>

namespace zelvarion::bridge::scripts {

extern const std::string_view channel_webkit;
extern const std::string_view channel_webview2;
extern const std::string_view primordials;
extern const std::string_view ipc;
extern const std::string_view invoke;
extern const std::string_view metadata;
extern const std::string_view events;
extern const std::string_view page_behaviour;
extern const std::string_view replacements;
extern const std::string_view page_load;
extern const std::string_view file_drop_webview2;
extern const std::string_view link_follow_webkit;

}  // namespace zelvarion::bridge::scripts
