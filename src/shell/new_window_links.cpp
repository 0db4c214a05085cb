#include "shell/new_window_links.h"

namespace zelvarion::shell {

bool opens_in_default_browser(std::string_view url, bool user_gesture,
                              const bridge::OpenPattern& pattern) {
    return user_gesture && pattern.matches(url);
}

void NewWindowLinks::requested(std::string_view url, bool user_gesture) const {
    if (!opens_in_default_browser(url, user_gesture, pattern_)) return;
    // A failure has nobody to go to: the page asked the engine, not the shell, and learns
    // nothing of either answer.
    ports_.start_worker(
        [open = ports_.open_with_default, link = std::string(url)] { (void)open(link); });
}

}  // namespace zelvarion::shell
