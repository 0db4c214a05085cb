// The window icon, compiled in so that no window depends on a file beside the program.
#pragma once

#include <span>

namespace zelvarion::config {

// PNG bytes of the 256 by 256 RGBA icon (resources/icon-256.png).
std::span<const unsigned char> embedded_icon_png();

}  // namespace zelvarion::config
