#include <malloc.h>

#include "platform/os.h"

namespace zelvarion::os {

void release_unused_memory() {
    // glibc keeps freed chunks in its arenas, one per thread that allocated; a text read on a
    // worker leaves hundreds of MB there. Trimming returns the unused pages of every arena.
    ::malloc_trim(0);
}

}  // namespace zelvarion::os
