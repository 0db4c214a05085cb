// What the window tells about downloads: a notice saying where the file went, with a button that
// shows the folder, or why the download failed. Both sit where browsers show their downloads; a
// saved file's notice goes by itself after a while, as a browser's download bubble does, while a
// failure's stays until it is read and closed. It shares the window's one notice with the other
// notices, so it knows whether the open notice, and so a click on its button, is its own.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "downloads/download_outcome.h"
#include "platform/webview.h"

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
        // Another notice gives way to this one.
        std::function<void()> replaced_other;
    };

    explicit DownloadNotices(Ports ports) : ports_(std::move(ports)) {}

    // Event-loop thread, as every call here.
    void download_ended(webview::WindowId window, const downloads::DownloadOutcome& outcome);
    // True when the open notice is this one's: the click was its own and is taken.
    bool button_clicked();
    // Some other notice was shown or closed the open one.
    void other_notice_shown() { folder_.reset(); }

  private:
    Ports ports_;
    std::optional<std::string> folder_;  // the folder of the open notice, if it is this one's
};

}  // namespace zelvarion::shell
