#include "platform/win32/win32_notice.h"

#include <commctrl.h>

#include <mutex>
#include <thread>

#include "platform/win32/wide_text.h"

namespace zelvarion::webview::win32 {

struct Notice::Shared {
    std::mutex lock;
    HWND box = nullptr;
    bool open = true;
    bool close_asked = false;
};

namespace {

HRESULT CALLBACK on_notice(HWND box, UINT notification, WPARAM, LPARAM, LONG_PTR data) {
    auto& shared = *reinterpret_cast<Notice::Shared*>(data);
    const std::scoped_lock held(shared.lock);
    if (notification == TDN_CREATED) {
        shared.box = box;
        // Closed before it was up: it goes at once.
        if (shared.close_asked) ::PostMessageW(box, TDM_CLICK_BUTTON, IDOK, 0);
    } else if (notification == TDN_DESTROYED) {
        shared.box = nullptr;
    }
    return S_OK;
}

}  // namespace

void Notice::show(const std::string& title, const std::string& message) {
    if (shared_) {
        const std::scoped_lock held(shared_->lock);
        if (shared_->open) return;
    }
    shared_ = std::make_shared<Shared>();
    std::thread([shared = shared_, title = os::win32::wide_of(title),
                 message = os::win32::wide_of(message)] {
        TASKDIALOGCONFIG dialog{};
        dialog.cbSize = sizeof(dialog);
        dialog.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION;
        dialog.dwCommonButtons = TDCBF_OK_BUTTON;
        dialog.pszWindowTitle = title.c_str();
        dialog.pszMainIcon = TD_WARNING_ICON;
        dialog.pszContent = message.c_str();
        dialog.pfCallback = on_notice;
        dialog.lpCallbackData = reinterpret_cast<LONG_PTR>(shared.get());
        ::TaskDialogIndirect(&dialog, nullptr, nullptr, nullptr);
        const std::scoped_lock held(shared->lock);
        shared->open = false;
    }).detach();
}

void Notice::close() {
    if (!shared_) return;
    const std::scoped_lock held(shared_->lock);
    shared_->close_asked = true;
    if (shared_->box != nullptr) ::PostMessageW(shared_->box, TDM_CLICK_BUTTON, IDOK, 0);
}

}  // namespace zelvarion::webview::win32
