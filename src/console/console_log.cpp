/*
 * Joins text and line feed first, so the writer gets each line in one call.
 */
#include "console/console_log.h"

#include <string>

namespace zelvarion {

void ConsoleLog::line(std::string_view text) const {
    std::string whole;
    whole.reserve(text.size() + 1);
    whole.append(text);
    whole.push_back('\n');
    writer_(whole);
}

}  // namespace zelvarion
