// What the window's notice says after a download, and whose the notice's button is: the rules as
// scripts of what happens, each with what the notice and the file manager were told, and whether
// the notice it replaced lost the window's notice slot.
#include "shell/download_notices.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "console/download_notice.h"

namespace zelvarion::shell {
namespace {

// The folder the file manager cannot show, and what it then says.
const std::string UNSHOWABLE = "/media/stick";
const std::string UNSHOWABLE_WHY = "Kein Programm zeigt Ordner an.";

// Download notices whose ports write what they were asked into one transcript.
struct Fixture {
    Fixture()
        : notices(
              DownloadNotices::Ports{
                  .show_notice =
                      [this](webview::WindowId window, const std::string& title,
                             const std::string& message, const std::optional<std::string>& button,
                             const webview::NoticeLook& look) {
                          looks.push_back(look);
                          // The words are the notice texts' own, checked with them.
                          EXPECT_EQ(message, download_notice::message(last));
                          said.push_back("show " + std::to_string(window) + ": " + title +
                                         (button ? " [" + *button + "]" : ""));
                      },
                  .set_notice_message =
                      [this](const std::string& message) { said.push_back(message); },
                  .open_folder =
                      [this](const std::string& folder) -> std::expected<void, std::string> {
                      said.push_back("open " + folder);
                      if (folder == UNSHOWABLE) return std::unexpected(UNSHOWABLE_WHY);
                      return {};
                  },
              },
              slot) {}

    // Steps: "saved W NAME FOLDER" and "failed W NAME" (a download of window W ended), "other"
    // (some other notice took the slot), "click" (the notice's button, saying whether the click
    // was taken as the download notice's own).
    void run(const std::vector<std::string>& steps) {
        for (const std::string& step : steps) {
            std::istringstream words(step);
            std::string word;
            words >> word;
            if (word == "saved" || word == "failed") {
                webview::WindowId window = 0;
                last = downloads::DownloadOutcome{};
                words >> window >> last.name;
                last.saved = word == "saved";
                if (last.saved) {
                    words >> last.folder;
                } else {
                    last.folder = "/home/anna/Downloads";
                    last.failure = downloads::DownloadFailure::ConnectionLost;
                }
                // "other told": the notice that was open (or none) has lost the slot, before the
                // download's notice is shown in its place.
                const bool other_held = slot.holder() != NoticeSlot::Holder::Downloads;
                const std::size_t before = said.size();
                notices.download_ended(window, last);
                if (other_held && slot.holder() == NoticeSlot::Holder::Downloads &&
                    !(other_turn && slot.is_open(*other_turn))) {
                    said.insert(said.begin() + static_cast<std::ptrdiff_t>(before), "other told");
                }
            } else if (word == "other") {
                other_turn = slot.show(NoticeSlot::Holder::RestartOffer);
            } else if (word == "click") {
                // The window gives a click to whoever holds the slot.
                if (slot.holder() == NoticeSlot::Holder::Downloads) {
                    notices.button_clicked();
                    said.push_back("taken");
                } else {
                    said.push_back("not taken");
                }
            } else {
                ADD_FAILURE() << "unknown step " << step;
            }
        }
    }

    downloads::DownloadOutcome last;
    std::vector<std::string> said;
    std::vector<webview::NoticeLook> looks;  // of each notice shown
    NoticeSlot slot;
    std::optional<NoticeSlot::Turn> other_turn;  // the other notice's last showing
    DownloadNotices notices;
};

const std::string SAVED_A = "show 1: „Ergebnis.csv“ gespeichert [Ordner öffnen]";
const std::string SAVED_B = "show 2: „Urkunden.pdf“ gespeichert [Ordner öffnen]";
const std::string FAILED_A = "show 1: „Ergebnis.csv“ nicht gespeichert – Verbindung abgebrochen";

TEST(DownloadNotices, WhatTheNoticeShowsAndWhoseItsButtonIs) {
    const struct {
        const char* name;
        std::vector<std::string> steps;
        std::vector<std::string> said;
    } cases[] = {
        {"a saved download: its notice with the button, and the notice it replaced is told",
         {"saved 1 Ergebnis.csv /home/anna/Downloads"},
         {"other told", SAVED_A}},
        {"a failed download: its notice without a button, and the notice it replaced is told",
         {"failed 1 Ergebnis.csv"},
         {"other told", FAILED_A}},
        {"a second download replaces the first, its own: nothing else is told",
         {"saved 1 Ergebnis.csv /home/anna/Downloads", "saved 2 Urkunden.pdf /tmp"},
         {"other told", SAVED_A, SAVED_B}},
        {"a download replaces a failed one's notice, its own too",
         {"failed 1 Ergebnis.csv", "saved 2 Urkunden.pdf /tmp"},
         {"other told", FAILED_A, SAVED_B}},
        {"the button shows the download's folder",
         {"saved 1 Ergebnis.csv /home/anna/Downloads", "click"},
         {"other told", SAVED_A, "open /home/anna/Downloads", "taken"}},
        {"the button shows the folder of the download shown last, at every click",
         {"saved 1 Ergebnis.csv /home/anna/Downloads", "saved 2 Urkunden.pdf /tmp", "click",
          "click"},
         {"other told", SAVED_A, SAVED_B, "open /tmp", "taken", "open /tmp", "taken"}},
        {"a folder the file manager cannot show: the notice says why",
         {"saved 1 Ergebnis.csv " + UNSHOWABLE, "click"},
         {"other told", SAVED_A, "open " + UNSHOWABLE,
          download_notice::folder_not_opened(UNSHOWABLE, UNSHOWABLE_WHY), "taken"}},
        {"a click on a failed download's notice is its own and opens nothing",
         {"failed 1 Ergebnis.csv", "click"},
         {"other told", FAILED_A, "taken"}},
        {"before any download the button is not the download notice's", {"click"}, {"not taken"}},
        {"another notice shown afterwards takes the button back",
         {"saved 1 Ergebnis.csv /home/anna/Downloads", "other", "click"},
         {"other told", SAVED_A, "not taken"}},
        {"and from a failed download's notice too",
         {"failed 1 Ergebnis.csv", "other", "click"},
         {"other told", FAILED_A, "not taken"}},
        {"a download notice that replaces another notice tells it, each time",
         {"saved 1 Ergebnis.csv /home/anna/Downloads", "other", "saved 2 Urkunden.pdf /tmp"},
         {"other told", SAVED_A, "other told", SAVED_B}},
        {"and after a failed one's notice was replaced too",
         {"failed 1 Ergebnis.csv", "other", "failed 1 Ergebnis.csv"},
         {"other told", FAILED_A, "other told", FAILED_A}},
        {"a download notice after another notice has the button again",
         {"saved 1 Ergebnis.csv /home/anna/Downloads", "other", "saved 2 Urkunden.pdf /tmp",
          "click"},
         {"other told", SAVED_A, "other told", SAVED_B, "open /tmp", "taken"}},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.run(c.steps);
        EXPECT_EQ(f.said, c.said) << c.name;
    }
}

// Where browsers show downloads: a saved file's with the information sign and going by itself, a
// failure's with the warning sign and staying.
TEST(DownloadNotices, ASavedFileGoesByItselfAFailureStays) {
    using webview::NoticeLook;
    const struct {
        const char* step;
        NoticeLook::Sign sign;
        std::optional<std::chrono::milliseconds> closes_after;
    } cases[] = {
        {"saved 1 Ergebnisse.csv /home/anna/Downloads", NoticeLook::Sign::Information,
         std::chrono::seconds{10}},
        {"failed 1 Ergebnisse.csv", NoticeLook::Sign::Warning, std::nullopt},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.run({c.step});
        ASSERT_EQ(f.looks.size(), 1u) << c.step;
        EXPECT_EQ(f.looks[0].sign, c.sign) << c.step;
        EXPECT_EQ(f.looks[0].place, NoticeLook::Place::TopCorner) << c.step;
        EXPECT_EQ(f.looks[0].closes_after, c.closes_after) << c.step;
    }
}

}  // namespace
}  // namespace zelvarion::shell
