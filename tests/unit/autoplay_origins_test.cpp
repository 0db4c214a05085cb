#include "shell/autoplay_origins.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelvarion::shell {
namespace {

TEST(AutoplayOrigins, TheProgramsOwnAndTheTimingServersPages) {
    const struct {
        std::string_view address;
        bool plays;
    } cases[] = {
        {"kovra://localhost/", true},
        {"kovra://localhost/index.html?lauf=3#ziel", true},
        {"KOVRA://LocalHost/", true},
        {"kovra://localhost", true},
        {"http://localhost:8787/", true},
        {"http://localhost:8787", true},
        {"http://127.0.0.1:8787/ergebnisse", true},
        {"HTTP://LOCALHOST:8787/", true},
        // Any other origin keeps the engine's rule.
        {"kovra://localhost:8443/", false},
        {"kovra://user@localhost/", false},
        {"kovra://localhost.example.org/", false},
        {"https://localhost:8787/", false},
        {"http://localhost:8788/", false},
        {"http://localhost/", false},
        {"http://localhost:8787@example.org/", false},
        {"http://example.org/?http://localhost:8787/", false},
        {"http://[::1]:8787/", false},
        {"https://example.org/", false},
        {"null", false},
        {"about:blank", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(may_autoplay(c.address), c.plays) << c.address;
}

TEST(AutoplayOrigins, TheListNamesTheSamePages) {
    const std::vector<std::string> expected{"kovra://localhost", "http://localhost:8787",
                                            "http://127.0.0.1:8787"};
    EXPECT_EQ(autoplay_origins(), expected);
    for (const auto& origin : autoplay_origins()) EXPECT_TRUE(may_autoplay(origin)) << origin;
}

}  // namespace
}  // namespace zelvarion::shell
