// Which pages play sound without a user gesture, as a desktop program's own pages do: the app
// origin's and the timing server's. Pages of any other origin keep the engine's rule.
#pragma once

#include <string_view>

namespace zelvarion::shell {

bool plays_sound_without_gesture(std::string_view url);

}  // namespace zelvarion::shell
