#include <windows.h>

#include <string>

#include "platform/os.h"

namespace zelvarion::os {

void fail_fast(std::string_view message) {
    std::string line(message);
    line += '\n';
    write_stderr(line);
    // What __fastfail(FAST_FAIL_FATAL_APP_EXIT) compiles to on x64, which these headers lack:
    // the system ends the process at once, with no handler of the process run.
    __asm__ __volatile__("int $0x29" : : "c"(FAST_FAIL_FATAL_APP_EXIT) : "memory");
    __builtin_unreachable();
}

}  // namespace zelvarion::os
