/*
 * Checks how page addresses are formed: resolving a reference against a base, telling an absolute
 * address from a path, and choosing the base and the first address of a window. These build on one
 * another: a page folder becomes a base address, and a window's url is then either kept, replaced
 * by the base or resolved against it. The tests are tables of input and expected text, with the
 * input streamed so that a failing row can be found. The app origin itself differs between Windows
 * and other platforms, so most expectations for it are built from app_origin_root().
 */
#include <gtest/gtest.h>

#include <string>

#include "config/app_origin.h"
#include "config/page_source.h"

namespace zelvarion::config {
namespace {

struct ResolveCase {
    std::string_view reference;
    std::string_view expected;
};

// The reference resolution examples of RFC 3986, section 5.4.
TEST(ResolveAddress, FollowsTheReferenceResolutionExamples) {
    constexpr std::string_view base = "http://a/b/c/d;p?q";
    const ResolveCase cases[] = {
        // normal examples
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"},
        {"g?y#s", "http://a/b/c/g?y#s"},
        {";x", "http://a/b/c/;x"},
        {"g;x", "http://a/b/c/g;x"},
        {"g;x?y#s", "http://a/b/c/g;x?y#s"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../", "http://a/"},
        {"../../g", "http://a/g"},
        // abnormal examples
        {"../../../g", "http://a/g"},
        {"../../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {".g", "http://a/b/c/.g"},
        {"g..", "http://a/b/c/g.."},
        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},
        {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"g?y/./x", "http://a/b/c/g?y/./x"},
        {"g?y/../x", "http://a/b/c/g?y/../x"},
        {"g#s/./x", "http://a/b/c/g#s/./x"},
        {"g#s/../x", "http://a/b/c/g#s/../x"},
        {"http:g", "http:g"},
    };
    for (const auto& [reference, expected] : cases) {
        EXPECT_EQ(resolve_address(base, reference), expected) << "reference: " << reference;
    }
}

TEST(AbsoluteAddress, RecognisesAScheme) {
    const std::pair<std::string_view, bool> cases[] = {
        {"http://localhost:8787", true},
        {"https://example.org/", true},
        {"kovra://localhost/", true},
        {"mailto:someone", true},
        {"a+b.c-d:x", true},
        {"index.html", false},
        {"pages/index.html", false},
        {"/index.html", false},
        {"./dist", false},
        {"", false},
        {":x", false},
        {"1http://x", false},
        {"ht tp://x", false},
        {"pages/a:b", false},
        {"?q=a:b", false},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(is_absolute_address(text), expected) << "text: " << text;
    }
}

// The folder's name and depth do not matter: "./dist" and "../dist" give the same root. An address
// comes back unchanged, including its path.
TEST(PageBase, AFolderMeansTheAppOriginAnAddressStandsForItself) {
    const std::pair<std::string_view, std::string> cases[] = {
        {"./dist", app_origin_root()},
        {"dist", app_origin_root()},
        {"../dist", app_origin_root()},
        {"http://localhost:1420/", "http://localhost:1420/"},
        {"https://example.org/app/", "https://example.org/app/"},
    };
    for (const auto& [folder, expected] : cases) {
        EXPECT_EQ(page_base_address(folder), expected) << "folder: " << folder;
    }
}

TEST(WindowStartAddress, IndexIsTheBaseRelativeIsResolvedAbsoluteIsKept) {
    const std::string root = app_origin_root();
    const std::pair<std::string_view, std::string> cases[] = {
        {"index.html", root},
        {"other.html", root + "other.html"},
        {"/other.html", root + "other.html"},
        {"./index.html", root + "index.html"},
        {"/index.html", root + "index.html"},
        {"pages/a.html?x=1#top", root + "pages/a.html?x=1#top"},
        {"../../a.html", root + "a.html"},
        {"", root},
        {"http://localhost:8787", "http://localhost:8787"},
        {"https://example.org/x/../y", "https://example.org/x/../y"},
        {"mailto:ziel", "mailto:ziel"},
    };
    for (const auto& [url, expected] : cases) {
        EXPECT_EQ(window_start_address(url), expected) << "url: " << url;
        // The form without a base must behave like this one given the app origin root.
        EXPECT_EQ(window_start_address(root, url), expected) << "url: " << url;
    }
}

// The base ends in a slash, so "b.html" lands inside /app/, whereas "/b.html" replaces the whole
// path and leaves /app/ out.
TEST(WindowStartAddress, AnAddressBaseIsUsedForRelativeUrls) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"index.html", "http://localhost:1420/app/"},
        {"b.html", "http://localhost:1420/app/b.html"},
        {"/b.html", "http://localhost:1420/b.html"},
        {"https://x.org", "https://x.org"},
    };
    for (const auto& [url, expected] : cases) {
        EXPECT_EQ(window_start_address("http://localhost:1420/app/", url), expected)
            << "url: " << url;
    }
}

TEST(AppOrigin, RootIsTheOriginWithASlash) {
    EXPECT_EQ(app_origin_root(), app_origin() + "/");
    // No port is set, which fits the two literal roots below: neither has a port after its host.
    EXPECT_FALSE(APP_ORIGIN_PORT.has_value());
#ifdef _WIN32
    // On Windows the name is part of an https host; elsewhere it is the scheme and the host is
    // plain localhost.
    EXPECT_EQ(app_origin_root(), "https://kovra.localhost/");
#else
    EXPECT_EQ(app_origin_root(), "kovra://localhost/");
#endif
}

}  // namespace
}  // namespace zelvarion::config
