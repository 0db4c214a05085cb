// A version number as semantic versioning writes it: major.minor.patch[-pre][+build].
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zelvarion::config {

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string_view pre_release;  // empty: none
    std::string_view build;        // empty: none

    friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

// "2.2.0", "1.0.0-rc.1", "1.0.0+20240101", "1.0.0-beta+exp.sha.5114f85".
std::string to_text(const SemanticVersion& version);

}  // namespace zelvarion::config
