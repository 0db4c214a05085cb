// Sizes and positions between the page's pixels and the toolkit's: physical ones are logical
// ones times the window's scale factor, rounded to whole pixels.
#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <utility>

#include "platform/window_operations.h"

namespace zelvarion::webview {
namespace {

TEST(WindowPixels, PhysicalIsLogicalTimesTheScaleRoundedHalfAwayFromZero) {
    constexpr PixelKind LOGICAL = PixelKind::Logical;
    constexpr PixelKind PHYSICAL = PixelKind::Physical;
    struct Case {
        std::string_view what;
        PixelKind kind;  // of the value given
        double value;
        double scale;
        std::int64_t logical;
        std::int64_t physical;
    };
    const Case cases[] = {
        // 200 %
        {"width", PHYSICAL, 1280, 2, 640, 1280},
        {"width", LOGICAL, 640, 2, 640, 1280},
        {"height", PHYSICAL, 301, 2, 151, 301},
        {"height", LOGICAL, 480.5, 2, 481, 961},
        {"x", PHYSICAL, -300, 2, -150, -300},
        {"x", PHYSICAL, -301, 2, -151, -301},
        {"y", LOGICAL, -150, 2, -150, -300},
        {"y", LOGICAL, -0.25, 2, 0, -1},
        // 150 %
        {"width", PHYSICAL, 1920, 1.5, 1280, 1920},
        {"width", LOGICAL, 1280, 1.5, 1280, 1920},
        {"height", PHYSICAL, 1000, 1.5, 667, 1000},
        {"height", PHYSICAL, 1001, 1.5, 667, 1001},
        {"height", LOGICAL, 101, 1.5, 101, 152},
        {"x", PHYSICAL, 0.75, 1.5, 1, 1},
        {"x", PHYSICAL, -100, 1.5, -67, -100},
        {"y", LOGICAL, -101, 1.5, -101, -152},
        {"y", LOGICAL, 33.3, 1.5, 33, 50},
        // 100 %: only the rounding
        {"width", PHYSICAL, 800.5, 1, 801, 801},
        {"x", LOGICAL, -2.5, 1, -3, -3},
    };
    for (const Case& c : cases) {
        const std::string_view kind = c.kind == LOGICAL ? "logical" : "physical";
        SCOPED_TRACE(testing::Message()
                     << c.what << ' ' << c.value << ' ' << kind << " at " << c.scale);
        EXPECT_EQ(logical_pixels(c.value, c.kind, c.scale), c.logical);
        EXPECT_EQ(physical_pixels(c.value, c.kind, c.scale), c.physical);
        // As a size or position the page gave.
        const Dimensions given{.logical = c.kind == LOGICAL, .first = c.value, .second = -c.value};
        EXPECT_EQ(logical_pixels(given, c.scale), std::pair(c.logical, -c.logical));
    }
}

}  // namespace
}  // namespace zelvarion::webview
