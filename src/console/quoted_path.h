// The quoted form of a path for console lines: between double quotes, with escapes.
#pragma once

#include <string>
#include <string_view>

namespace zelvarion {

// path holds the bytes of a path; bytes that are not valid UTF-8 are written as \xHH.
std::string quoted_path(std::string_view path);

}  // namespace zelvarion
