// Reads posted JSON text into the bridge's ordered values at a cost linear in the text, whatever
// its shape, with limits on nesting and on the number of values so that no text can exhaust
// the stack or the memory of the shell.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "bridge/json.h"

namespace zelvarion::bridge {

struct JsonLimits {
    // Arrays and objects inside one another; the common limit of JSON readers, far beyond
    // anything a page's data needs, and shallow enough for every recursive walk of a value.
    std::size_t depth = 128;
    // Values of any kind. About 100 bytes of memory each at worst (an empty object), so the
    // read value of any text stays within a few hundred MB.
    std::size_t values = 4U << 20U;
};

// The value of the text, or the reader's description of why it has none (without the
// library's "[json.exception...]" prefix). A key given twice keeps its first place and its last
// value, as JavaScript's JSON.parse does.
std::expected<Json, std::string> read_json(std::string_view text, const JsonLimits& limits = {});

}  // namespace zelvarion::bridge
