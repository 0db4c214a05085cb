// For the tests: waits for a message box of the title its argument names, prints its texts (the
// title, then the message, as UTF-8 lines) and presses its OK button. It ends when its standard
// input closes, so a test that saw no box is not left with it running.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "end_with_input.h"

namespace {

std::string utf8_of(const std::wstring& text) {
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                             nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(),
                          length, nullptr, nullptr);
    return utf8;
}

// For another process's window the system gives the text it keeps, without asking the window.
std::wstring text_of(HWND window) {
    wchar_t text[4096] = L"";
    ::GetWindowTextW(window, text, static_cast<int>(std::size(text)));
    return text;
}

// The message is the box's static text; the icon is a static control without text.
BOOL CALLBACK collect_static(HWND child, LPARAM found) {
    wchar_t name[64] = L"";
    ::GetClassNameW(child, name, static_cast<int>(std::size(name)));
    const std::wstring text = text_of(child);
    if (_wcsicmp(name, L"Static") == 0 && !text.empty()) {
        reinterpret_cast<std::vector<std::wstring>*>(found)->push_back(text);
    }
    return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) return 1;
    zelvarion::testing::end_when_input_closes(2);
    // The dialog class of message boxes. A box is made hidden and shown once its controls are
    // filled in: it is read only then.
    HWND box = nullptr;
    std::vector<std::wstring> texts;
    while (texts.empty()) {
        ::Sleep(50);
        box = ::FindWindowW(L"#32770", argv[1]);
        if (box != nullptr && ::IsWindowVisible(box)) {
            ::EnumChildWindows(box, collect_static, reinterpret_cast<LPARAM>(&texts));
        }
    }
    std::printf("%s\n", utf8_of(text_of(box)).c_str());
    for (const std::wstring& text : texts) std::printf("%s\n", utf8_of(text).c_str());
    std::fflush(stdout);
    // OK, until the box is gone.
    while (::IsWindow(box)) {
        ::PostMessageW(box, WM_COMMAND, IDOK, 0);
        ::Sleep(200);
    }
    return 0;
}
