// Which event names and window labels the Event module accepts.
#pragma once

#include <string_view>

namespace zelvarion::bridge {

inline constexpr std::string_view BAD_EVENT_NAME =
    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";
inline constexpr std::string_view BAD_EVENT_WINDOW_LABEL =
    "Window label must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

// Unicode letters and digits (alphabetic or numeric characters), "-", "/", ":" and "_"; the
// empty text passes. Text that is not UTF-8 fails.
bool is_valid_event_name(std::string_view name);

}  // namespace zelvarion::bridge
