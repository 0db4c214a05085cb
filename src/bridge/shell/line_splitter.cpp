/*
 * Cuts successive reads of one stream into lines, holding an unfinished tail in pending_ until a
 * later read or finish() releases it.
 */
#include "bridge/shell/line_splitter.h"

namespace zelvarion::bridge {

void LineSplitter::feed(std::string_view read, const LineSink& sink) {
    while (!read.empty()) {
        std::size_t end = read.find('\n');
        // One read of "a\rb\nc" gives "a\rb\n" and leaves "c" pending.
        if (end == std::string_view::npos) end = read.find('\r');
        if (end == std::string_view::npos) {
            pending_.append(read);
            return;
        }
        pending_.append(read.substr(0, end + 1));
        read.remove_prefix(end + 1);
        sink(std::exchange(pending_, std::string()));
    }
}

std::optional<std::string> LineSplitter::finish() {
    if (pending_.empty()) return std::nullopt;
    return std::exchange(pending_, std::string());
}

}  // namespace zelvarion::bridge
