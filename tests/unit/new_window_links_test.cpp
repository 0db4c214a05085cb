// A page's requests for new windows: which go to the default browser, and how.
#include "shell/new_window_links.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "config/app_config.h"

namespace zelvarion::shell {
namespace {

bridge::OpenPattern configured_pattern() {
    return bridge::OpenPattern::deferred(std::string(config::app_config().open_pattern));
}

struct Recorded {
    std::vector<std::function<void()>> workers;
    std::vector<std::string> opened;
    std::expected<void, std::string> answer;  // what the system says to each opening
};

NewWindowLinks links_recording(Recorded& recorded) {
    return NewWindowLinks(
        configured_pattern(),
        NewWindowLinks::Ports{
            .open_with_default =
                [&recorded](const std::string& link) -> std::expected<void, std::string> {
                recorded.opened.push_back(link);
                return recorded.answer;
            },
            .start_worker =
                [&recorded](std::function<void()> work) {
                    recorded.workers.push_back(std::move(work));
                },
        });
}

TEST(NewWindowLinks, OnlyAUsersRequestForAnAllowedAddressOpens) {
    struct Case {
        const char* url;
        bool user_gesture;
        bool opens;
    };
    const std::vector<Case> cases = {
        {"https://ergebnisse.example/lauf/3", true, true},
        {"http://localhost:8787/ergebnisse", true, true},
        {"mailto:ziel@verein.de", true, true},
        {"tel:030123456", true, true},
        // Started by the page alone: a timer, a load, a scripted click.
        {"https://ergebnisse.example/lauf/3", false, false},
        {"mailto:ziel@verein.de", false, false},
        // Refused by the open pattern, whoever asked.
        {"about:blank", true, false},
        {"tel:+4930123456", true, false},  // the pattern wants a word character after "tel:"
        {"", true, false},
        {"file:///etc/passwd", true, false},
        {"javascript:alert(1)", true, false},
        {"kovra://localhost/index.html", true, false},
        {"ftp://example.org/datei", true, false},
        {"blob:http://localhost:8787/0f3c", true, false},
        {"data:text/html,<p>x</p>", true, false},
    };
    const bridge::OpenPattern pattern = configured_pattern();
    for (const Case& c : cases) {
        EXPECT_EQ(opens_in_default_browser(c.url, c.user_gesture, pattern), c.opens)
            << c.url << " gesture " << c.user_gesture;
        Recorded recorded;
        links_recording(recorded).requested(c.url, c.user_gesture);
        ASSERT_EQ(recorded.workers.size(), c.opens ? 1U : 0U) << c.url;
        EXPECT_TRUE(recorded.opened.empty()) << "opened on the event loop: " << c.url;
        for (auto& work : recorded.workers) work();
        EXPECT_EQ(recorded.opened,
                  c.opens ? std::vector<std::string>{c.url} : std::vector<std::string>{})
            << c.url;
    }
}

TEST(NewWindowLinks, AFailedOpeningEndsQuietly) {
    Recorded recorded;
    recorded.answer = std::unexpected(std::string("no default handler"));
    links_recording(recorded).requested("https://ergebnisse.example/", true);
    ASSERT_EQ(recorded.workers.size(), 1U);
    recorded.workers.front()();
    EXPECT_EQ(recorded.opened, std::vector<std::string>{"https://ergebnisse.example/"});
}

}  // namespace
}  // namespace zelvarion::shell
