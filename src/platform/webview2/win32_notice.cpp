// The notice on Windows: a task dialog on a thread of its own, so the window and the event loop
// go on while it is open. Ownerless, because an owned dialog would disable its owner; the
// program can close it. It appears without being activated, so the keyboard stays with the
// window; a click activates it as any window.
#include <windows.h>
#include <commctrl.h>

#include <list>
#include <mutex>
#include <thread>

#include "platform/notice.h"
#include "platform/windows/wide_text.h"

namespace zelvarion::webview {
namespace {

constexpr int BUTTON_ID = 100;  // clear of the common buttons' ids
constexpr int CLOSE_ID = 101;   // the program's own close button, with its own words
// Posted to the box as it is created; it arrives once the box is up.
constexpr UINT APPEARED = WM_APP + 1;
// Between the notice and the edges of the page it sits on, in pixels at 96 DPI.
constexpr int CORNER_MARGIN = 12;

// While the notice thread's box appears, nothing of it is activated: the task dialog focuses its
// default button as it is made, which would activate it.
thread_local bool appearing = false;

LRESULT CALLBACK hold_activation(int code, WPARAM wide, LPARAM parameter) {
    if (code == HCBT_ACTIVATE && appearing) return 1;
    return ::CallNextHookEx(nullptr, code, wide, parameter);
}

bool pointer_on(HWND box) {
    POINT pointer{};
    RECT area{};
    return ::GetCursorPos(&pointer) && ::GetWindowRect(box, &area) && ::PtInRect(&area, pointer);
}

// For the box's life: a click activates it, a window manager's wish does not. Windows asks a
// window whether to be activated only at a click, with what was hit; Wine asks as well whenever
// the X window manager focuses a window, as if its menu were clicked (the box has none): when it
// focuses a window it has just mapped, and when the user clicks one. Only the pointer on the box
// tells the click there.
LRESULT CALLBACK box_procedure(HWND box, UINT message, WPARAM wide, LPARAM parameter, UINT_PTR id,
                               DWORD_PTR) {
    switch (message) {
        case APPEARED:
            appearing = false;
            return 0;
        case WM_MOUSEACTIVATE:
            if (LOWORD(parameter) == HTMENU && !pointer_on(box)) return MA_NOACTIVATE;
            break;
        case WM_NCDESTROY:
            ::RemoveWindowSubclass(box, box_procedure, id);
            break;
        default:
            break;
    }
    return ::DefSubclassProc(box, message, wide, parameter);
}

// One task dialog, shared with its thread, which may outlive the notice that showed it.
struct NoticeBox {
    std::mutex lock;
    HWND box = nullptr;
    bool close_asked = false;
    std::function<void()> on_button;
    HWND owner = nullptr;
    NoticeLook look;
    // The texts its posted updates point to, kept for as long as the notice can read them; the
    // last one is the message to show.
    std::list<std::wstring> messages;
};

// The notice's top right corner at the top right corner of the owner's page, where browsers
// show their downloads.
void place_at_top_corner(HWND box, HWND owner) {
    RECT page{};
    RECT own{};
    if (!::GetClientRect(owner, &page) || !::GetWindowRect(box, &own)) return;
    POINT corner{page.right, page.top};
    ::ClientToScreen(owner, &corner);
    const int margin = ::MulDiv(CORNER_MARGIN, static_cast<int>(::GetDpiForWindow(owner)), 96);
    ::SetWindowPos(box, nullptr, corner.x - (own.right - own.left) - margin, corner.y + margin, 0,
                   0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Shown by the notice itself, before the dialog's own showing, which then finds it visible and
// activates nothing.
void appear(HWND box, const NoticeBox& shared) {
    if (shared.look.place == NoticeLook::Place::TopCorner && shared.owner != nullptr) {
        place_at_top_corner(box, shared.owner);
    }
    ::ShowWindow(box, SW_SHOWNOACTIVATE);
    if (::SetWindowSubclass(box, box_procedure, 1, 0)) {
        ::PostMessageW(box, APPEARED, 0, 0);
    } else {
        appearing = false;
    }
}

void post_message(NoticeBox& shared) {
    ::PostMessageW(shared.box, TDM_SET_ELEMENT_TEXT, TDE_CONTENT,
                   reinterpret_cast<LPARAM>(shared.messages.back().c_str()));
}

HRESULT CALLBACK on_notice(HWND box, UINT notification, WPARAM wide, LPARAM, LONG_PTR data) {
    auto& shared = *reinterpret_cast<NoticeBox*>(data);
    std::function<void()> on_button;
    {
        const std::scoped_lock held(shared.lock);
        if (notification == TDN_CREATED) {
            shared.box = box;
            appear(box, shared);
            // Closed before it was up: it goes at once. A message changed meanwhile follows.
            if (shared.close_asked) {
                ::PostMessageW(box, TDM_CLICK_BUTTON, CLOSE_ID, 0);
            } else if (shared.messages.size() > 1) {
                post_message(shared);
            }
        } else if (notification == TDN_DESTROYED) {
            shared.box = nullptr;
        } else if (notification == TDN_TIMER && shared.look.closes_after) {
            // The time starts again while the pointer is on it.
            if (pointer_on(box)) return S_FALSE;
            if (static_cast<long long>(wide) >= shared.look.closes_after->count()) {
                ::PostMessageW(box, TDM_CLICK_BUTTON, CLOSE_ID, 0);
            }
        } else if (notification == TDN_BUTTON_CLICKED && static_cast<int>(wide) == BUTTON_ID) {
            on_button = shared.on_button;
        }
    }
    if (!on_button) return S_OK;
    on_button();
    return S_FALSE;  // the button leaves the notice open
}

}  // namespace

struct Notice::State {
    std::shared_ptr<EventLoop> loop;
    std::wstring close_button;
    std::shared_ptr<NoticeBox> shown;
    ToolkitWindow owner = nullptr;  // the task dialog has none; the window it was shown for
};

Notice::Notice(std::shared_ptr<EventLoop> loop, std::string close_button)
    : state_(std::make_unique<State>(
          State{std::move(loop), os::win32::wide_of(close_button), nullptr})) {}

Notice::~Notice() {
    close();
}

void Notice::show(ToolkitWindow owner, const std::string& title, const std::string& message,
                  const std::optional<std::string>& button, std::function<void()> on_button,
                  const NoticeLook& look) {
    close();
    state_->owner = owner;
    std::shared_ptr<NoticeBox>& shown = state_->shown;
    shown = std::make_shared<NoticeBox>();
    shown->messages.push_back(os::win32::wide_of(message));
    shown->owner = static_cast<HWND>(owner);
    shown->look = look;
    if (button) {
        // The dialog's thread hears the click; the program hears it on the event loop.
        shown->on_button = [loop = state_->loop, on_button = std::move(on_button)] {
            if (on_button) loop->post(on_button);
        };
    }
    std::optional<std::wstring> label;
    if (button) label = os::win32::wide_of(*button);
    std::thread([shared = shown, title = os::win32::wide_of(title), first = shown->messages.front(),
                 label = std::move(label), close_label = state_->close_button] {
        // The program's own buttons: the common ones speak the system's language.
        const TASKDIALOG_BUTTON buttons[] = {{BUTTON_ID, label ? label->c_str() : nullptr},
                                             {CLOSE_ID, close_label.c_str()}};
        TASKDIALOGCONFIG dialog{};
        dialog.cbSize = sizeof(dialog);
        dialog.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION;
        if (shared->look.closes_after) dialog.dwFlags |= TDF_CALLBACK_TIMER;
        dialog.pButtons = label ? buttons : buttons + 1;
        dialog.cButtons = label ? 2 : 1;
        dialog.nDefaultButton = label ? BUTTON_ID : CLOSE_ID;
        dialog.pszWindowTitle = title.c_str();
        dialog.pszMainIcon = shared->look.sign == NoticeLook::Sign::Information
                                 ? TD_INFORMATION_ICON
                                 : TD_WARNING_ICON;
        dialog.pszContent = first.c_str();
        dialog.pfCallback = on_notice;
        dialog.lpCallbackData = reinterpret_cast<LONG_PTR>(shared.get());
        appearing = true;
        const HHOOK hook =
            ::SetWindowsHookExW(WH_CBT, hold_activation, nullptr, ::GetCurrentThreadId());
        ::TaskDialogIndirect(&dialog, nullptr, nullptr, nullptr);
        if (hook != nullptr) ::UnhookWindowsHookEx(hook);
    }).detach();
}

void Notice::set_message(const std::string& message) {
    const std::shared_ptr<NoticeBox>& shown = state_->shown;
    if (!shown) return;
    const std::scoped_lock held(shown->lock);
    if (shown->close_asked) return;
    shown->messages.push_back(os::win32::wide_of(message));
    if (shown->box != nullptr) post_message(*shown);
}

bool Notice::bring_forward(ToolkitWindow owner) {
    const std::shared_ptr<NoticeBox>& shown = state_->shown;
    if (!shown || owner != state_->owner) return false;
    const std::scoped_lock held(shown->lock);
    if (shown->box == nullptr || shown->close_asked) return false;
    // Above the window, which keeps the keyboard.
    ::SetWindowPos(shown->box, HWND_TOP, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_ASYNCWINDOWPOS);
    return true;
}

void Notice::close() {
    const std::shared_ptr<NoticeBox>& shown = state_->shown;
    if (!shown) return;
    const std::scoped_lock held(shown->lock);
    shown->close_asked = true;
    if (shown->box != nullptr) ::PostMessageW(shown->box, TDM_CLICK_BUTTON, CLOSE_ID, 0);
}

}  // namespace zelvarion::webview
