// What the window tells about downloads: a notice saying where the file went, with a button that
// shows the folder, or why the download failed. Both sit where browsers show their downloads; a
// saved file's notice goes by itself after a while, as a browser's download bubble does, while a
// failure's stays until it is read and closed. It shares the window's one notice with the other
// notices through the notice slot, which says whose a click on the button is.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "downloads/download_outcome.h"
#include "platform/webview.h"
#include "shell/notice_slot.h"

namespace zelvarion::shell {

// How long a saved file's notice stays.
inline constexpr std::chrono::seconds SAVED_NOTICE_TIME{10};

class DownloadNotices {
  public:
    struct Ports {
        std::function<void(webview::WindowId, const std::string& title, const std::string& message,
                           const std::optional<std::string>& button, const webview::NoticeLook&)>
            show_notice;
        std::function<void(const std::string&)> set_notice_message;
        std::function<std::expected<void, std::string>(const std::string& folder)> open_folder;
    };

    // slot: the window's notice, shared with the other notices; it outlives this.
    DownloadNotices(Ports ports, NoticeSlot& slot) : ports_(std::move(ports)), slot_(slot) {}

    // Event-loop thread, as every call here.
    void download_ended(webview::WindowId window, const downloads::DownloadOutcome& outcome);
    // The button of this one's open notice: shows the folder.
    void button_clicked();

  private:
    Ports ports_;
    NoticeSlot& slot_;
    std::optional<std::string> folder_;  // the folder its last notice shows, if it was saved
};

}  // namespace zelvarion::shell
