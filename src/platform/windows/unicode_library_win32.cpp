// icu.dll is delay-loaded: before the core's first call into it, this tells whether the system
// has it with every function the program imports, so the call never reaches the loader's
// failure hook.
#include <windows.h>

#include <iterator>

#include "platform/os.h"

namespace zelvarion::os {

namespace {

// The names the program imports from icu.dll, read from cmake/windows/icu.def by the build.
constexpr const char* ICU_FUNCTIONS[] = {
#include "icu_function_names.inc"
};
static_assert(std::size(ICU_FUNCTIONS) > 0);

bool icu_loads() {
    // Only the system's own copy: the delay-load helper then finds this one already loaded.
    const HMODULE icu = LoadLibraryExW(L"icu.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (icu == nullptr) return false;
    for (const char* name : ICU_FUNCTIONS) {
        if (GetProcAddress(icu, name) == nullptr) return false;
    }
    // Kept loaded for the life of the process, as the delay-load helper keeps it.
    return true;
}

}  // namespace

bool unicode_library_available() {
    static const bool available = icu_loads();
    return available;
}

}  // namespace zelvarion::os
