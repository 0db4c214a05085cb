#include "platform/webview2/win32_notice.h"

#include <commctrl.h>

#include <list>
#include <mutex>
#include <thread>

#include "platform/windows/wide_text.h"

namespace zelvarion::webview::win32 {

namespace {

constexpr int BUTTON_ID = 100;  // clear of the common buttons' ids

}  // namespace

struct Notice::Shared {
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

namespace {

void post_message(Notice::Shared& shared) {
    ::PostMessageW(shared.box, TDM_SET_ELEMENT_TEXT, TDE_CONTENT,
                   reinterpret_cast<LPARAM>(shared.messages.back().c_str()));
}

HRESULT CALLBACK on_notice(HWND box, UINT notification, WPARAM wide, LPARAM, LONG_PTR data) {
    auto& shared = *reinterpret_cast<Notice::Shared*>(data);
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

void Notice::show(const std::string& title, const std::string& message,
                  const std::optional<std::string>& button, std::function<void()> on_button) {
    close();
    shared_ = std::make_shared<Shared>();
    shared_->messages.push_back(os::win32::wide_of(message));
    if (button) {
        shared_->close_button = IDCLOSE;
        shared_->on_button = std::move(on_button);
    }
    std::optional<std::wstring> label;
    if (button) label = os::win32::wide_of(*button);
    std::thread([shared = shared_, title = os::win32::wide_of(title),
                 first = shared_->messages.front(), label = std::move(label)] {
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
    if (!shared_) return;
    const std::scoped_lock held(shared_->lock);
    if (shared_->close_asked) return;
    shared_->messages.push_back(os::win32::wide_of(message));
    if (shared_->box != nullptr) post_message(*shared_);
}

void Notice::close() {
    if (!shared_) return;
    const std::scoped_lock held(shared_->lock);
    shared_->close_asked = true;
    if (shared_->box != nullptr)
        ::PostMessageW(shared_->box, TDM_CLICK_BUTTON, shared_->close_button, 0);
}

}  // namespace zelvarion::webview::win32
