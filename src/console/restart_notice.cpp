/*
 * Returns the message part of the notice that start_notice makes from the failure line.
 */
#include "console/restart_notice.h"

#include "console/start_notice.h"

namespace zelvarion::restart_notice {

std::string not_answering(const std::string& failure_line) {
    return start_notice(failure_line)->message;
}

}  // namespace zelvarion::restart_notice
