// Just enough URL reading to tell whether a page belongs to the app origin.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelvarion::bridge {

struct UrlOrigin {
    std::string scheme;  // lower case
    std::string host;    // lower case; empty for URLs without an authority ("about:blank")
    std::optional<std::uint16_t> port;  // nullopt also when the scheme's default port was written

    friend bool operator==(const UrlOrigin&, const UrlOrigin&) = default;
};

// nullopt when the text has no scheme or an unreadable port.
std::optional<UrlOrigin> parse_origin(std::string_view url);

// True when scheme, host and port are equal; an unreadable URL is never own.
bool is_same_origin(std::string_view url, const UrlOrigin& origin);

// The URL as a browser writes it back: scheme and host in lower case, a default port dropped,
// an empty path of a hierarchical URL written as "/". Unreadable text is returned unchanged.
std::string normalise_url(std::string_view url);

}  // namespace zelvarion::bridge
