// What the window's download notices look like: where browsers show downloads, a saved file's
// with the information sign and going by itself, a failure's with the warning sign and staying.
#include "shell/download_notices.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zelvarion::shell {
namespace {

using webview::NoticeLook;

struct Shown {
    std::string title;
    std::optional<std::string> button;
    NoticeLook look;
};

TEST(DownloadNotices, ASavedFileGoesByItselfAFailureStays) {
    struct Case {
        const char* what;
        downloads::DownloadOutcome outcome;
        NoticeLook::Sign sign;
        std::optional<std::chrono::milliseconds> closes_after;
        std::optional<std::string> button;
    };
    downloads::DownloadOutcome saved{};
    saved.saved = true;
    saved.name = "Ergebnisse.csv";
    saved.folder = "/home/anna/Downloads";
    downloads::DownloadOutcome failed = saved;
    failed.saved = false;
    failed.failure = downloads::DownloadFailure::ServerError;
    failed.status = 500;
    const std::vector<Case> cases = {
        {"saved", saved, NoticeLook::Sign::Information, std::chrono::seconds{10}, "Ordner öffnen"},
        {"failed", failed, NoticeLook::Sign::Warning, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        std::vector<Shown> shown;
        DownloadNotices notices(DownloadNotices::Ports{
            .show_notice =
                [&](webview::WindowId, const std::string& title, const std::string&,
                    const std::optional<std::string>& button, const NoticeLook& look) {
                    shown.push_back({title, button, look});
                },
            .set_notice_message = [](const std::string&) {},
            .open_folder = [](const std::string&) -> std::expected<void, std::string> {
                return {};
            },
            .replaced_other = [] {},
        });
        notices.download_ended(1, c.outcome);
        ASSERT_EQ(shown.size(), 1u) << c.what;
        EXPECT_EQ(shown[0].look.sign, c.sign) << c.what;
        EXPECT_EQ(shown[0].look.place, NoticeLook::Place::TopCorner) << c.what;
        EXPECT_EQ(shown[0].look.closes_after, c.closes_after) << c.what;
        EXPECT_EQ(shown[0].button, c.button) << c.what;
    }
}

}  // namespace
}  // namespace zelvarion::shell
