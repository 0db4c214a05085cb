#include "shell/download_notices.h"

#include "console/download_notice.h"

namespace zelvarion::shell {

void DownloadNotices::download_ended(webview::WindowId window,
                                     const downloads::DownloadOutcome& outcome) {
    slot_.show(NoticeSlot::Holder::Downloads);
    const std::string message = download_notice::message(outcome);
    webview::NoticeLook look{.sign = webview::NoticeLook::Sign::Warning,
                             .place = webview::NoticeLook::Place::TopCorner,
                             .closes_after = std::nullopt};
    if (outcome.saved) {
        look.sign = webview::NoticeLook::Sign::Information;
        look.closes_after = SAVED_NOTICE_TIME;
        ports_.show_notice(window, download_notice::title(outcome), message,
                           std::string(download_notice::OPEN_FOLDER_BUTTON), look);
        folder_ = outcome.folder;
    } else {
        ports_.show_notice(window, download_notice::title(outcome), message, std::nullopt, look);
        folder_.reset();
    }
}

void DownloadNotices::button_clicked() {
    if (!folder_) return;
    if (auto opened = ports_.open_folder(*folder_); !opened) {
        ports_.set_notice_message(download_notice::folder_not_opened(*folder_, opened.error()));
    }
}

}  // namespace zelvarion::shell
