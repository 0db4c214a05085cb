#include "shell/zoom_steps.h"

#include <algorithm>
#include <array>
#include <ranges>

namespace zelvarion::shell {
namespace {

constexpr std::array STEPS{0.25, 1.0 / 3, 0.5,  2.0 / 3, 0.75, 0.8, 0.9, 1.0, 1.1,
                           1.25, 1.5,     1.75, 2.0,     2.5,  3.0, 4.0, 5.0};
// Factors this close count as the same step, so sums of steps stay on the table.
constexpr double SAME = 1e-6;

}  // namespace

std::span<const double> zoom_steps() {
    return STEPS;
}

double zoom_in(double zoom) {
    const auto next =
        std::ranges::find_if(STEPS, [zoom](double step) { return step > zoom + SAME; });
    return next == STEPS.end() ? STEPS.back() : *next;
}

double zoom_out(double zoom) {
    const auto below = std::ranges::find_if(STEPS | std::views::reverse,
                                            [zoom](double step) { return step < zoom - SAME; });
    return below == (STEPS | std::views::reverse).end() ? STEPS.front() : *below;
}

}  // namespace zelvarion::shell
