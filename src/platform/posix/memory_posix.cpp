#include <malloc.h>

#include "platform/os.h"

namespace zelvarion::os {

void release_unused_memory() {
    // glibc keeps freed chunks in its arenas, one per thread that allocated; a text read on a
    // worker leaves hundreds of MB there. Trimming returns the unused pages of every arena.
    ::malloc_trim(0);
}

void return_large_blocks_when_freed() {
    // glibc raises its own threshold for such blocks after the first one is freed, up to 32 MB,
    // and then carves the next ones out of the thread arenas, which keep them; a fixed threshold
    // keeps every large block on its own mapping.
    ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
}

}  // namespace zelvarion::os
