#include "platform/app_response.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "config/app_origin.h"

namespace zelvarion::webview {
namespace {

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// The path of an address at the app origin ("/" when it has none), without query and fragment.
std::optional<std::string_view> app_origin_path(std::string_view address) {
    const auto separator = address.find("://");
    if (separator == std::string_view::npos ||
        !equal_ignoring_case(address.substr(0, separator), config::APP_ORIGIN_SCHEME)) {
        return std::nullopt;
    }
    const std::string_view rest = address.substr(separator + 3);
    const auto authority_end = std::min(rest.find_first_of("/?#"), rest.size());
    // With no port of the origin's own, a port or user information names another origin.
    if (!equal_ignoring_case(rest.substr(0, authority_end), config::APP_ORIGIN_HOST)) {
        return std::nullopt;
    }
    std::string_view path = rest.substr(authority_end);
    path = path.substr(0, std::min(path.find_first_of("?#"), path.size()));
    return path.empty() ? std::string_view("/") : path;
}

}  // namespace

bool is_app_origin_address(std::string_view address) {
    return app_origin_path(address).has_value();
}

AppResponse app_response(const PageSource& pages, std::string_view address) {
    const auto path = app_origin_path(address);
    if (path && pages) {
        if (auto page = pages(*path)) {
            return {200, "OK", std::move(page->media_type), std::move(page->body)};
        }
    }
    return {404, "Not Found", "text/plain", "Not Found"};
}

}  // namespace zelvarion::webview
