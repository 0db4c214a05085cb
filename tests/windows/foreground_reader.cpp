// For the tests: prints the title of the foreground window (as UTF-8, one line) at the start and
// at every change, until its standard input closes. The system's foreground event is heard, and
// the foreground is read every 10 ms besides, so a window in front for a moment is seen too.
#include <windows.h>

#include <cstdio>
#include <string>

#include "end_with_input.h"

namespace {

HWND last = nullptr;

void tell(HWND window) {
    if (window == last) return;
    last = window;
    wchar_t title[1024] = L"";
    if (window != nullptr) ::GetWindowTextW(window, title, static_cast<int>(std::size(title)));
    char utf8[4096] = "";
    ::WideCharToMultiByte(CP_UTF8, 0, title, -1, utf8, sizeof(utf8), nullptr, nullptr);
    std::printf("%s\n", utf8);
    std::fflush(stdout);
}

void CALLBACK foreground_changed(HWINEVENTHOOK, DWORD, HWND window, LONG, LONG, DWORD, DWORD) {
    tell(window);
}

}  // namespace

int wmain() {
    zelvarion::testing::end_when_input_closes(0);
    ::SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, nullptr, foreground_changed,
                      0, 0, WINEVENT_OUTOFCONTEXT);
    ::SetTimer(nullptr, 0, 10, nullptr);
    tell(::GetForegroundWindow());
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.message == WM_TIMER) tell(::GetForegroundWindow());
        ::DispatchMessageW(&message);
    }
    return 0;
}
