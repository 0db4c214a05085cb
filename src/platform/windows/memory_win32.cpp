#include <windows.h>
#include <malloc.h>

#include "platform/os.h"

namespace zelvarion::os {

void release_unused_memory() {
    ::_heapmin();
    ::HeapCompact(::GetProcessHeap(), 0);
}

void return_large_blocks_when_freed() {
    // The Windows heap gives blocks this large their own virtual memory already, and releases
    // it when they are freed.
}

}  // namespace zelvarion::os
