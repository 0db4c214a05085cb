// For the tests' helper programs: ends the process with a code once its standard input closes,
// so a test that is done (or gone) never leaves one running.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>

namespace zelvarion::testing {

inline DWORD WINAPI end_with_input(void* code) {
    char unused[64];
    DWORD read = 0;
    while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), unused, sizeof(unused), &read, nullptr) &&
           read > 0) {
    }
    std::fflush(stdout);
    ::ExitProcess(static_cast<UINT>(reinterpret_cast<std::uintptr_t>(code)));
}

// Watches standard input on a thread of its own.
inline void end_when_input_closes(UINT code) {
    ::CreateThread(nullptr, 0, end_with_input,
                   reinterpret_cast<void*>(static_cast<std::uintptr_t>(code)), 0, nullptr);
}

}  // namespace zelvarion::testing
