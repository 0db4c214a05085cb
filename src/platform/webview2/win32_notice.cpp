// The notice on Windows: a task dialog on a thread of its own, so the window and the event loop
// go on while it is open. Ownerless, because an owned dialog would disable its owner; the
// program can close it.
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

// One task dialog, shared with its thread, which may outlive the notice that showed it.
struct NoticeBox {
    std::mutex lock;
    HWND box = nullptr;
    bool close_asked = false;
    // The common button that closes it: the one it has.
    int close_button = IDOK;
    std::function<void()> on_button;
    // The texts its posted updates point to, kept for as long as the notice can read them; the
    // last one is the message to show.
    std::list<std::wstring> messages;
};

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
            // Closed before it was up: it goes at once. A message changed meanwhile follows.
            if (shared.close_asked) {
                ::PostMessageW(box, TDM_CLICK_BUTTON, shared.close_button, 0);
            } else if (shared.messages.size() > 1) {
                post_message(shared);
            }
        } else if (notification == TDN_DESTROYED) {
            shared.box = nullptr;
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
    std::shared_ptr<NoticeBox> shown;
    ToolkitWindow owner = nullptr;  // the task dialog has none; the window it was shown for
};

Notice::Notice(std::shared_ptr<EventLoop> loop)
    : state_(std::make_unique<State>(State{std::move(loop), nullptr})) {}

Notice::~Notice() {
    close();
}

void Notice::show(ToolkitWindow owner, const std::string& title, const std::string& message,
                  const std::optional<std::string>& button, std::function<void()> on_button) {
    close();
    state_->owner = owner;
    std::shared_ptr<NoticeBox>& shown = state_->shown;
    shown = std::make_shared<NoticeBox>();
    shown->messages.push_back(os::win32::wide_of(message));
    if (button) {
        shown->close_button = IDCLOSE;
        // The dialog's thread hears the click; the program hears it on the event loop.
        shown->on_button = [loop = state_->loop, on_button = std::move(on_button)] {
            if (on_button) loop->post(on_button);
        };
    }
    std::optional<std::wstring> label;
    if (button) label = os::win32::wide_of(*button);
    std::thread([shared = shown, title = os::win32::wide_of(title), first = shown->messages.front(),
                 label = std::move(label)] {
        TASKDIALOG_BUTTON own{BUTTON_ID, label ? label->c_str() : nullptr};
        TASKDIALOGCONFIG dialog{};
        dialog.cbSize = sizeof(dialog);
        dialog.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION;
        dialog.dwCommonButtons = label ? TDCBF_CLOSE_BUTTON : TDCBF_OK_BUTTON;
        if (label) {
            dialog.pButtons = &own;
            dialog.cButtons = 1;
            dialog.nDefaultButton = BUTTON_ID;
        }
        dialog.pszWindowTitle = title.c_str();
        dialog.pszMainIcon = TD_WARNING_ICON;
        dialog.pszContent = first.c_str();
        dialog.pfCallback = on_notice;
        dialog.lpCallbackData = reinterpret_cast<LONG_PTR>(shared.get());
        ::TaskDialogIndirect(&dialog, nullptr, nullptr, nullptr);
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
    ::SetForegroundWindow(shown->box);
    return true;
}

void Notice::close() {
    const std::shared_ptr<NoticeBox>& shown = state_->shown;
    if (!shown) return;
    const std::scoped_lock held(shown->lock);
    shown->close_asked = true;
    if (shown->box != nullptr) ::PostMessageW(shown->box, TDM_CLICK_BUTTON, shown->close_button, 0);
}

}  // namespace zelvarion::webview
