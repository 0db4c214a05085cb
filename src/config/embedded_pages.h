// The pages the shell serves at its app origin, stored Brotli-compressed in the program.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zelvarion::config {

inline constexpr std::string_view START_PAGE_KEY = "/index.html";

struct EmbeddedPage {
    std::string_view key;                       // always begins with "/"
    std::span<const unsigned char> compressed;  // a Brotli stream
    std::string_view media_type;                // "text/html" for the pages of this program
};

// Every page of the set; the shipped program carries only the start page.
std::span<const EmbeddedPage> embedded_pages();

// Exact key match: "/index.html" is found, "index.html" and "/" are not.
std::optional<EmbeddedPage> find_embedded_page(std::string_view key);

// Decompresses the page. Called for every request: no decoded copy is kept.
std::expected<std::string, std::string> decode_page(const EmbeddedPage& page);

// The key for a request path of the app origin: the root, with or without "/", is the start
// page; any other path is its own key.
std::string_view page_key_for_path(std::string_view path);

// The media type for a key, by its extension.
std::string_view media_type_for_key(std::string_view key);

}  // namespace zelvarion::config
