// icu.dll is loaded on first use. Every caller asks os::unicode_library_available() first and
// falls back without it (Windows before 10 version 1903), so this hook is only the last guard: a
// call that skipped the check ends with a report that names the library, instead of an access
// to a missing function.
#include <windows.h>
#include <delayimp.h>

#include <string>

#include "platform/os.h"

namespace {

FARPROC WINAPI on_delay_load_failure(unsigned notification, PDelayLoadInfo info) {
    if (notification == dliFailLoadLib || notification == dliFailGetProc) {
        std::string what = info != nullptr && info->szDll != nullptr ? info->szDll : "a library";
        if (notification == dliFailGetProc && info->dlp.fImportByName) {
            what += std::string(" (") + info->dlp.szProcName + ")";
        }
        zelvarion::os::fail_fast("cannot load " + what + " (os error " +
                                 std::to_string(info != nullptr ? info->dwLastError : 0) + ")");
    }
    return nullptr;
}

}  // namespace

PfnDliHook __pfnDliFailureHook2 = on_delay_load_failure;
