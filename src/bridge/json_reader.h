// Reads posted JSON text into the bridge's ordered values at a cost linear in the text, whatever
// its shape, with limits on nesting and on the number of values so that no text can exhaust
// the stack or the memory of the shell.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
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

// Like read_json, but an object or array found under the keys of kept_as_text (from the root
// object down) is checked as any value is and then kept as its text, as it stands in the
// input: a value that is only passed on is then never built. A string, number, boolean or null
// there is read as usual; of a key given twice, the last value counts, as everywhere.
std::expected<Json, std::string> read_json(std::string_view text,
                                           std::span<const std::string_view> kept_as_text,
                                           const JsonLimits& limits = {});

// The text of a value that read_json kept as text, or nullopt for any other value.
std::optional<std::string_view> kept_json_text(const Json& value);

}  // namespace zelvarion::bridge
