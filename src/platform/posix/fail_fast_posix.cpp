/*
 * Writes one line to stderr, then aborts, so no destructors or exit handlers run.
 */
#include <cstdlib>
#include <string>

#include "platform/os.h"

namespace zelvarion::os {

void fail_fast(std::string_view message) {
    std::string line(message);
    line += '\n';
    write_stderr(line);
    std::abort();
}

}  // namespace zelvarion::os
