#include "bridge/url_origin.h"

#include <algorithm>
#include <charconv>

namespace zelvarion::bridge {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return out;
}

bool is_scheme_char(char c, bool first) {
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (first) {
        return alpha;
    }
    return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") {
        return 80;
    }
    if (scheme == "https" || scheme == "wss") {
        return 443;
    }
    if (scheme == "ftp") {
        return 21;
    }
    return std::nullopt;
}

struct UrlParts {
    std::string scheme;
    bool has_authority = false;
    std::string userinfo;  // with its "@"
    std::string host;
    std::optional<std::uint16_t> port;
    std::string_view rest;  // path, query and fragment
};

std::optional<UrlParts> split_url(std::string_view url) {
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) {
        return std::nullopt;
    }
    for (std::size_t at = 0; at < colon; ++at) {
        if (!is_scheme_char(url[at], at == 0)) {
            return std::nullopt;
        }
    }
    UrlParts parts;
    parts.scheme = lower(url.substr(0, colon));
    std::string_view after = url.substr(colon + 1);
    if (!after.starts_with("//")) {
        parts.rest = after;
        return parts;
    }
    parts.has_authority = true;
    after.remove_prefix(2);
    const auto authority_end = after.find_first_of("/?#");
    std::string_view authority = after.substr(0, authority_end);
    parts.rest =
        authority_end == std::string_view::npos ? std::string_view{} : after.substr(authority_end);
    if (const auto at_sign = authority.rfind('@'); at_sign != std::string_view::npos) {
        parts.userinfo = std::string(authority.substr(0, at_sign + 1));
        authority.remove_prefix(at_sign + 1);
    }
    // A bracketed IPv6 host holds colons of its own; the port colon follows the bracket.
    const auto bracket = authority.rfind(']');
    const auto port_colon = authority.rfind(':');
    std::string_view host = authority;
    if (port_colon != std::string_view::npos &&
        (bracket == std::string_view::npos || port_colon > bracket)) {
        host = authority.substr(0, port_colon);
        const std::string_view digits = authority.substr(port_colon + 1);
        if (!digits.empty()) {
            unsigned value = 0;
            const auto [end, error] =
                std::from_chars(digits.data(), digits.data() + digits.size(), value);
            if (error != std::errc{} || end != digits.data() + digits.size() || value > 65535) {
                return std::nullopt;
            }
            parts.port = static_cast<std::uint16_t>(value);
        }
    }
    parts.host = lower(host);
    if (parts.port && parts.port == default_port(parts.scheme)) {
        parts.port.reset();
    }
    return parts;
}

}  // namespace

std::optional<UrlOrigin> parse_origin(std::string_view url) {
    const auto parts = split_url(url);
    if (!parts) {
        return std::nullopt;
    }
    return UrlOrigin{parts->scheme, parts->host, parts->port};
}

bool is_same_origin(std::string_view url, const UrlOrigin& origin) {
    const auto parsed = parse_origin(url);
    return parsed && *parsed == origin;
}

std::string normalise_url(std::string_view url) {
    const auto parts = split_url(url);
    if (!parts) {
        return std::string(url);
    }
    std::string out = parts->scheme + ":";
    if (!parts->has_authority) {
        return out.append(parts->rest);
    }
    out += "//" + parts->userinfo + parts->host;
    if (parts->port) {
        out += ':';
        out += std::to_string(*parts->port);
    }
    if (!parts->rest.starts_with('/')) {
        out += '/';
    }
    return out.append(parts->rest);
}

}  // namespace zelvarion::bridge
