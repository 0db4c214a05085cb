// What the app origin serves: pages of the set by path, and 404 for everything else, whatever
// the web view hands over as the request's address.
#include "platform/app_response.h"

#include <gtest/gtest.h>

#include <string>

#include "config/app_origin.h"

namespace zelvarion::webview {
namespace {

// The body repeats the path the source was asked for, so a test can tell from the answer which
// path app_response took out of the address. A path other than the two gives nullopt, which the
// tests expect to see as a 404.
PageSource one_page() {
    return [](std::string_view path) -> std::optional<ServedPage> {
        if (path == "/" || path == "/index.html")
            return ServedPage{"<p>" + std::string(path), "text/html"};
        return std::nullopt;
    };
}

TEST(AppResponse, ServesThePageSetOnlyAtTheAppOrigin) {
    const std::string root = config::app_origin_root();  // ends with "/"
    const std::string origin = config::app_origin();
    struct Case {
        std::string address;
        int status;
        std::string body;
    } cases[] = {
        {root, 200, "<p>/"},
        {origin, 200, "<p>/"},
        {root + "index.html", 200, "<p>/index.html"},
        {root + "index.html?x=1#top", 200, "<p>/index.html"},
        {origin + "#top", 200, "<p>/"},
        {root + "missing.js", 404, "Not Found"},
        {root + "Index.html", 404, "Not Found"},  // paths are case-sensitive
        {origin + ":8443/", 404, "Not Found"},
        {"http://localhost:8787/", 404, "Not Found"},
        {"file:///index.html", 404, "Not Found"},
        {"", 404, "Not Found"},
    };
    for (const auto& c : cases) {
        const AppResponse answer = app_response(one_page(), c.address);
        EXPECT_EQ(answer.status, c.status) << c.address;
        EXPECT_EQ(answer.body, c.body) << c.address;
        // A refusal carries its own media type, so the "Not Found" text is not served as HTML.
        EXPECT_EQ(answer.media_type, c.status == 200 ? "text/html" : "text/plain") << c.address;
    }
}

TEST(AppResponse, TheOriginsSchemeAndHostMatchInAnyLetterCase) {
    std::string shouted = config::app_origin_root();
    // The cast to unsigned char is needed because std::toupper is undefined for negative values
    // other than EOF, and char may be signed.
    for (char& c : shouted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(app_response(one_page(), shouted).status, 200);
}

// The host after the @ is the app's own, yet the address is still refused.
TEST(AppResponse, UserInformationNamesAnotherHost) {
    const std::string address = std::string(config::APP_ORIGIN_SCHEME) + "://someone@" +
                                std::string(config::APP_ORIGIN_HOST) + "/";
    EXPECT_EQ(app_response(one_page(), address).status, 404);
}

// The upper-case address is written out with https, so it counts as own only when the configured
// scheme is https.
TEST(AppOriginAddress, OnlyTheOriginsSchemeAndHostWithNothingElseInTheAuthority) {
    const std::string scheme(config::APP_ORIGIN_SCHEME);
    const std::string host(config::APP_ORIGIN_HOST);
    struct Case {
        std::string address;
        bool own;
    } cases[] = {
        {scheme + "://" + host, true},
        {scheme + "://" + host + "/", true},
        {scheme + "://" + host + "/index.html?x=1#top", true},
        {scheme + "://" + host + "#top", true},
        {"HTTPS://KOVRA.LOCALHOST/", config::APP_ORIGIN_SCHEME == "https"},
        {scheme + "://" + host + ":8443/", false},
        {scheme + "://" + host + ":/", false},
        {scheme + "://someone@" + host + "/", false},
        {scheme + "://" + host + "@example.org/", false},
        {scheme + "://sub." + host + "/", false},
        {scheme + "://" + host + ".example.org/", false},
        {scheme + ":" + host, false},
        {(scheme == "http" ? "https" : "http") + std::string("://") + host + "/", false},
        {"http://localhost:8787/", false},
        {"null", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_app_origin_address(c.address), c.own) << c.address;
}

// Without a page source even the app's own root, which the other tests see served, answers 404.
TEST(AppResponse, NoPageSourceServesNothing) {
    EXPECT_EQ(app_response({}, config::app_origin_root()).status, 404);
}

}  // namespace
}  // namespace zelvarion::webview
