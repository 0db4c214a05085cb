// The page zoom factors the window steps through, as browsers offer them (25 % to 500 %).
#pragma once

#include <span>

namespace zelvarion::shell {

inline constexpr double DEFAULT_ZOOM = 1.0;

// The factors in rising order.
std::span<const double> zoom_steps();

// The next factor above (below) zoom, or the last (first) one when there is none; a factor
// between two steps goes to the neighbouring step, as after a zoom set elsewhere.
double zoom_in(double zoom);
double zoom_out(double zoom);

}  // namespace zelvarion::shell
