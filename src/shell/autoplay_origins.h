// Which pages play sound without a user gesture, as a desktop program's do: the program's own
// and the timing server's (a finisher's beep comes from a timer, long after any click). Pages of
// any other origin keep the engine's rule.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zelvarion::shell {

// Their origins as engines write them ("scheme://host[:port]"), for engines that take a list.
std::vector<std::string> autoplay_origins();

// Whether the page at address, or an origin as an engine gives it, is one of them.
bool may_autoplay(std::string_view address);

}  // namespace zelvarion::shell
