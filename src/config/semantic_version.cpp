/*
 * Joins the three numbers with dots, then adds the pre-release and the build part, in that order,
 * each only when not empty.
 */
#include "config/semantic_version.h"

namespace zelvarion::config {

std::string to_text(const SemanticVersion& version) {
    std::string text = std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                       std::to_string(version.patch);
    if (!version.pre_release.empty()) text.append("-").append(version.pre_release);
    if (!version.build.empty()) text.append("+").append(version.build);
    return text;
}

}  // namespace zelvarion::config
