// Workers of the shell run on detached threads that nobody joins.
#pragma once

#include <functional>

namespace zelvarion::shell {

// Starts work on a detached thread; when no thread can be made the process ends at once
// with "failed to spawn thread".
void spawn_detached_thread(std::function<void()> work);

}  // namespace zelvarion::shell
