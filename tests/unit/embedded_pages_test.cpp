#include "config/embedded_pages.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace zelvarion::config {
namespace {

std::string read_source_file(const std::string& relative) {
    std::ifstream file(std::string(ZELVARION_SOURCE_DIR) + "/" + relative, std::ios::binary);
    EXPECT_TRUE(file) << relative;
    return {std::istreambuf_iterator<char>(file), {}};
}

TEST(StartPage, DecodesToDistIndexHtmlByteForByte) {
    const auto page = find_embedded_page("/index.html");
    ASSERT_TRUE(page.has_value());
    const auto decoded = decode_page(*page);
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    const std::string source = read_source_file("dist/index.html");
    ASSERT_FALSE(source.empty());
    EXPECT_EQ(*decoded, source);
    EXPECT_EQ(page->media_type, "text/html");
    // Stored compressed, not as the page text itself.
    EXPECT_NE(std::string(page->compressed.begin(), page->compressed.end()), source);
}

TEST(StartPage, EveryRequestDecodesAFreshCopy) {
    const auto page = find_embedded_page(START_PAGE_KEY);
    ASSERT_TRUE(page.has_value());
    auto first = decode_page(*page);
    ASSERT_TRUE(first.has_value()) << first.error();
    const std::string kept = *first;
    first->assign("changed");
    const auto second = decode_page(*page);
    ASSERT_TRUE(second.has_value()) << second.error();
    EXPECT_EQ(*second, kept);
}

TEST(EmbeddedPageLookup, OnlyExactKeysAreFound) {
    const std::pair<std::string_view, bool> cases[] = {
        {"/index.html", true},
        {"/", false},
        {"", false},
        {"index.html", false},
        {"/index.htm", false},
        {"/INDEX.HTML", false},
        {"/index.html/", false},
        {"//index.html", false},
        {"/other.html", false},
        {"/index.html?x=1", false},
    };
    for (const auto& [key, found] : cases) {
        const auto page = find_embedded_page(key);
        EXPECT_EQ(page.has_value(), found) << "key: " << key;
        if (page) {
            EXPECT_EQ(page->key, key);
        }
    }
}

TEST(EmbeddedPageLookup, KeysBeginWithASlashAndShipOnlyTheStartPage) {
    std::set<std::string> keys;
    for (const EmbeddedPage& page : embedded_pages()) {
        EXPECT_TRUE(page.key.starts_with("/")) << page.key;
        EXPECT_TRUE(keys.insert(std::string(page.key)).second) << "duplicate " << page.key;
        const auto decoded = decode_page(page);
        EXPECT_TRUE(decoded.has_value()) << page.key << ": " << decoded.error();
    }
    EXPECT_TRUE(keys.contains("/index.html"));
    EXPECT_EQ(keys, std::set<std::string>{"/index.html"});
}

TEST(EmbeddedPageKey, TheRootMapsToTheStartPage) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", "/index.html"},
        {"/", "/index.html"},
        {"/index.html", "/index.html"},
        {"/other.html", "/other.html"},
        {"//", "//"},
        {"/pages/", "/pages/"},
    };
    for (const auto& [path, key] : cases) {
        EXPECT_EQ(page_key_for_path(path), key) << "path: " << path;
    }
}

TEST(EmbeddedPageMediaType, FollowsTheExtension) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"/index.html", "text/html"},
        {"/bridge-test.html", "text/html"},
        {"/a.js", "text/javascript"},
        {"/a.css", "text/css"},
        {"/a.png", "image/png"},
        {"/html", "application/octet-stream"},
        {"/a.html.br", "application/octet-stream"},
    };
    for (const auto& [key, type] : cases) {
        EXPECT_EQ(media_type_for_key(key), type) << "key: " << key;
    }
}

TEST(DecodePage, DamagedStreamsAreErrorsNotPages) {
    const auto page = find_embedded_page(START_PAGE_KEY);
    ASSERT_TRUE(page.has_value());
    const std::vector<unsigned char> whole(page->compressed.begin(), page->compressed.end());
    ASSERT_GT(whole.size(), 4u);

    std::vector<unsigned char> truncated(whole.begin(), whole.begin() + whole.size() / 2);
    std::vector<unsigned char> trailing = whole;
    trailing.push_back(0x00);
    const std::vector<unsigned char> reserved_bits(8, 0xFF);
    const std::vector<unsigned char> empty;
    const std::vector<unsigned char> plain = {'<', 'h', 't', 'm', 'l', '>'};

    const std::pair<const char*, const std::vector<unsigned char>*> cases[] = {
        {"truncated", &truncated}, {"trailing byte", &trailing}, {"reserved bits", &reserved_bits},
        {"empty", &empty},         {"not compressed", &plain},
    };
    for (const auto& [name, bytes] : cases) {
        const EmbeddedPage damaged{"/damaged.html", *bytes, "text/html"};
        const auto decoded = decode_page(damaged);
        EXPECT_FALSE(decoded.has_value()) << name;
        if (!decoded) {
            EXPECT_NE(decoded.error().find("/damaged.html"), std::string::npos) << name;
        }
    }
}

TEST(DecodePage, DecodesAnyWellFormedStream) {
    // Streams as the brotli tool writes them for "" and for "a".
    const std::vector<unsigned char> empty_text = {0x3f};
    const std::vector<unsigned char> letter_a = {0x0f, 0x00, 0x80, 0x61, 0x03};
    const std::pair<const std::vector<unsigned char>*, std::string_view> cases[] = {
        {&empty_text, ""},
        {&letter_a, "a"},
    };
    for (const auto& [bytes, text] : cases) {
        const auto decoded = decode_page(EmbeddedPage{"/x.html", *bytes, "text/html"});
        ASSERT_TRUE(decoded.has_value()) << decoded.error();
        EXPECT_EQ(*decoded, text);
    }
}

}  // namespace
}  // namespace zelvarion::config
