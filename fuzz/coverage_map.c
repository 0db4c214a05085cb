// GCC's -fsanitize-coverage=trace-pc calls this at every basic block of the instrumented code.
// It records the edge from the previous block to this one in AFL++'s shared map, the way AFL's
// own instrumentation does: block ids are hashed return addresses, an edge is the id of the
// block xor the shifted id of the one before.
#include <stdint.h>

extern uint8_t* __afl_area_ptr;
extern uint32_t __afl_map_size;

static _Thread_local uintptr_t previous_block;

void __sanitizer_cov_trace_pc(void) {
    const uintptr_t here = (uintptr_t)__builtin_return_address(0);
    // Addresses of nearby blocks differ in few low bits; the multiplication spreads them.
    const uintptr_t block = (uintptr_t)(((uint64_t)here * 0x9E3779B97F4A7C15ull) >> 32);
    __afl_area_ptr[(block ^ previous_block) % __afl_map_size]++;
    previous_block = block >> 1;
}
