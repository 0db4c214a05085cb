// The operations a page may ask of a window ("manage"), as typed values: the core reads and
// checks the page's payloads and turns answers into JSON; a window backend only carries them
// out on the event-loop thread.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/manage_types.h"

namespace zelvarion::webview {

// A size (width, height) or a position (x, y) as the page gave it.
struct Dimensions {
    bool logical = false;  // else physical pixels
    double first = 0;
    double second = 0;
};

// What a size or position counts: the desktop's logical pixels, or the display's physical ones
// (logical times the window's scale factor).
enum class PixelKind { Logical, Physical };

// One length or coordinate of the kind in logical pixels at the scale factor, rounded to the
// nearest whole pixel, halves away from zero (so a position and its mirror stay mirrored).
inline std::int64_t logical_pixels(double value, PixelKind kind, double scale) {
    return std::llround(kind == PixelKind::Logical ? value : value / scale);
}

// The same value in physical pixels, rounded the same way.
inline std::int64_t physical_pixels(double value, PixelKind kind, double scale) {
    return std::llround(kind == PixelKind::Physical ? value : value * scale);
}

// Both values of what the page gave, in logical pixels: what a toolkit that counts logical
// pixels is told.
inline std::pair<std::int64_t, std::int64_t> logical_pixels(const Dimensions& dimensions,
                                                            double scale) {
    const PixelKind kind = dimensions.logical ? PixelKind::Logical : PixelKind::Physical;
    return {logical_pixels(dimensions.first, kind, scale),
            logical_pixels(dimensions.second, kind, scale)};
}

enum class Attention { None, Critical, Informational };

struct IconImage {
    enum class Kind { Path, FileBytes, Rgba } kind = Kind::Path;
    std::string path;
    std::vector<unsigned char> bytes;  // the image file's bytes, or RGBA pixels
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct WindowOperation {
    ManageType type = ManageType::ScaleFactor;
    bool flag = false;                     // the setters that take a boolean
    std::string text;                      // setTitle, setCursorIcon
    std::optional<Dimensions> dimensions;  // setSize, setMin/MaxSize (none: no limit), positions
    Attention attention = Attention::None;
    IconImage icon;
};

struct PhysicalPoint {
    std::int64_t x = 0;
    std::int64_t y = 0;
};
struct PhysicalExtent {
    std::int64_t width = 0;
    std::int64_t height = 0;
};
struct MonitorInfo {
    std::optional<std::string> name;
    PhysicalExtent size;
    PhysicalPoint position;
    double scale = 1;
};
enum class ThemeName { Light, Dark };

// What an operation answers: nothing (null), a value, or monitors.
using WindowAnswer =
    std::variant<std::monostate, bool, double, std::string, PhysicalPoint, PhysicalExtent,
                 std::optional<MonitorInfo>, std::vector<MonitorInfo>, ThemeName>;

}  // namespace zelvarion::webview
