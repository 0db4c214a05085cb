/*
 * Answers property questions by binary search over sorted tables of where runs and ranges of code
 * points begin and end.
 */
#include "config/unicode_properties.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace zelvarion::config {

namespace {

#include "unicode_properties_table.inc"

static_assert(std::size(CATEGORY_RUN_STARTS) == std::size(CATEGORY_RUN_VALUES));
static_assert(CATEGORY_RUN_STARTS[0] == 0);

bool holds(const auto& bounds, char32_t c) {
    // An odd count of bounds at or below c: inside a range.
    const auto after = std::ranges::upper_bound(bounds, static_cast<std::uint32_t>(c));
    // With bounds 65 and 91, 65 counts one bound and is inside, 91 counts two and is outside.
    return std::distance(std::ranges::begin(bounds), after) % 2 == 1;
}

}  // namespace

UCharCategory general_category(char32_t c) {
    // The last run has no end, so larger values would otherwise take its category.
    if (c > 0x10FFFF) return U_UNASSIGNED;
    const auto after = std::ranges::upper_bound(CATEGORY_RUN_STARTS, static_cast<std::uint32_t>(c));
    const auto run = std::distance(std::ranges::begin(CATEGORY_RUN_STARTS), after) - 1;
    return static_cast<UCharCategory>(CATEGORY_RUN_VALUES[run]);
}

bool is_grapheme_extend(char32_t c) {
    return holds(GRAPHEME_EXTEND_BOUNDS, c);
}

bool is_alphabetic(char32_t c) {
    return holds(ALPHABETIC_BOUNDS, c);
}

}  // namespace zelvarion::config
