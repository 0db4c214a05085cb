#include "stand_in_script_dialog.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "stand_in_window_class.h"

namespace stand_in {

namespace {

const wchar_t* const class_name = L"StandInWebView2ScriptDialog";
constexpr int message_id = 100;
constexpr int field_id = 101;

struct Dialog {
    HWND window = nullptr;
    HWND field = nullptr;
    std::function<void(const ScriptDialogAnswer&)> answered;
};

// The dialogs open on this thread; the hook hands their keys to IsDialogMessage, as a modal
// loop would, since the program's own message loop knows nothing of them.
std::vector<std::unique_ptr<Dialog>> open_dialogs;
HHOOK key_hook = nullptr;

Dialog* dialog_of(HWND window) {
    const auto found =
        std::find_if(open_dialogs.begin(), open_dialogs.end(),
                     [window](const auto& dialog) { return dialog->window == window; });
    return found == open_dialogs.end() ? nullptr : found->get();
}

LRESULT CALLBACK keys_to_dialogs(int code, WPARAM wparam, LPARAM lparam) {
    auto* message = reinterpret_cast<MSG*>(lparam);
    if (code == HC_ACTION && wparam == PM_REMOVE && message != nullptr) {
        for (const auto& dialog : open_dialogs) {
            if ((message->hwnd == dialog->window || ::IsChild(dialog->window, message->hwnd)) &&
                ::IsDialogMessageW(dialog->window, message)) {
                message->message = WM_NULL;
                break;
            }
        }
    }
    return ::CallNextHookEx(key_hook, code, wparam, lparam);
}

// Answers once and closes the window (unless it is being destroyed already); the last dialog
// takes the hook with it.
void finish(HWND window, ScriptDialogAnswer answer, bool destroy = true) {
    const auto found =
        std::find_if(open_dialogs.begin(), open_dialogs.end(),
                     [window](const auto& dialog) { return dialog->window == window; });
    if (found == open_dialogs.end()) return;
    std::unique_ptr<Dialog> dialog = std::move(*found);
    open_dialogs.erase(found);
    if (open_dialogs.empty() && key_hook != nullptr) {
        ::UnhookWindowsHookEx(key_hook);
        key_hook = nullptr;
    }
    dialog->answered(answer);
    if (destroy) ::DestroyWindow(window);
}

std::wstring text_of(HWND control) {
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(control)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        ::GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
    return text;
}

LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_COMMAND:
            if (LOWORD(wparam) == IDOK) {
                Dialog* dialog = dialog_of(window);
                ScriptDialogAnswer answer{.accepted = true, .text = std::nullopt};
                if (dialog != nullptr && dialog->field != nullptr)
                    answer.text = text_of(dialog->field);
                finish(window, answer);
                return 0;
            }
            if (LOWORD(wparam) == IDCANCEL) {
                finish(window, {});
                return 0;
            }
            break;
        case WM_CLOSE:
            finish(window, {});
            return 0;
        case WM_DESTROY:
            // The owner went first: the page is told Cancel.
            finish(window, {}, false);
            return 0;
        default:
            break;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

HWND control(HWND parent, const wchar_t* type, const std::wstring& text, DWORD style, int id, int x,
             int y, int width, int height) {
    HWND made = ::CreateWindowExW(type == std::wstring(L"EDIT") ? WS_EX_CLIENTEDGE : 0, type,
                                  text.c_str(), WS_CHILD | WS_VISIBLE | style, x, y, width, height,
                                  parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                  stand_in_module(), nullptr);
    ::SendMessageW(made, WM_SETFONT, reinterpret_cast<WPARAM>(::GetStockObject(DEFAULT_GUI_FONT)),
                   TRUE);
    return made;
}

}  // namespace

void show_script_dialog(HWND owner, const std::wstring& title, const std::string& kind,
                        const std::wstring& message, const std::wstring& default_text,
                        std::function<void(const ScriptDialogAnswer&)> answered) {
    static const bool registered =
        register_window_class(class_name, procedure, ::LoadCursorW(nullptr, IDC_ARROW),
                              reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
    if (!registered) {
        answered({});
        return;
    }
    constexpr int width = 420;
    const bool prompt = kind == "prompt";
    const int height = prompt ? 190 : 150;
    RECT over{};
    ::GetWindowRect(owner, &over);
    const int x = over.left + ((over.right - over.left) - width) / 2;
    const int y = over.top + ((over.bottom - over.top) - height) / 2;
    HWND window = ::CreateWindowExW(WS_EX_DLGMODALFRAME, class_name, title.c_str(),
                                    WS_POPUP | WS_CAPTION | WS_SYSMENU, x, y, width, height, owner,
                                    nullptr, stand_in_module(), nullptr);
    if (window == nullptr) {
        answered({});
        return;
    }
    auto dialog = std::make_unique<Dialog>();
    dialog->window = window;
    dialog->answered = std::move(answered);
    control(window, L"STATIC", message, SS_LEFT, message_id, 16, 14, width - 40, 40);
    int row = 62;
    if (prompt) {
        dialog->field = control(window, L"EDIT", default_text, WS_TABSTOP | ES_AUTOHSCROLL,
                                field_id, 16, row, width - 40, 24);
        row += 36;
    }
    HWND ok = control(window, L"BUTTON", L"OK", WS_TABSTOP | BS_DEFPUSHBUTTON, IDOK, width - 200,
                      row, 80, 26);
    if (kind != "alert") {
        control(window, L"BUTTON", L"Cancel", WS_TABSTOP | BS_PUSHBUTTON, IDCANCEL, width - 110,
                row, 80, 26);
    }
    HWND focus = dialog->field != nullptr ? dialog->field : ok;
    open_dialogs.push_back(std::move(dialog));
    if (key_hook == nullptr) {
        key_hook =
            ::SetWindowsHookExW(WH_GETMESSAGE, keys_to_dialogs, nullptr, ::GetCurrentThreadId());
    }
    ::ShowWindow(window, SW_SHOW);
    ::SetForegroundWindow(window);
    ::SetFocus(focus);
    if (focus != ok) ::SendMessageW(focus, EM_SETSEL, 0, -1);
}

}  // namespace stand_in
