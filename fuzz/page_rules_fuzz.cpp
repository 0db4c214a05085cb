// The address rules: where a window's first page comes from (page_source.h) and how a page's URL
// is judged own or foreign (url_origin.h).
//
// Input: two texts, split at the first NUL or line feed; the first serves as base or page folder
// and as the URL judged, the second as reference and as the other URL.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bridge/url_origin.h"
#include "config/page_source.h"

namespace {

using namespace zelvarion;

void check(bool holds) {
    if (!holds) __builtin_trap();
}

bool is_lower_case(std::string_view text) {
    return text.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto split = input.find_first_of(std::string_view("\0\n", 2));
    const std::string_view first = input.substr(0, split);
    const std::string_view second =
        split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

    // A base is always an address, whatever the page folder setting holds.
    check(config::is_absolute_address(config::page_base_address(first)));

    // Resolving against an absolute base yields an absolute address (RFC 3986 section 5.2.2).
    const std::string resolved = config::resolve_address(first, second);
    const std::string start = config::window_start_address(first, second);
    if (config::is_absolute_address(first)) {
        check(config::is_absolute_address(resolved));
        check(config::is_absolute_address(start));
    }
    if (config::is_absolute_address(second)) check(start == second);
    check(config::is_absolute_address(config::window_start_address(second)));

    for (const std::string_view url : {first, second}) {
        const std::string normalised = bridge::normalise_url(url);
        const auto origin = bridge::parse_origin(url);
        if (!origin) {
            check(normalised == url);  // unreadable text is returned as it was
            continue;
        }
        check(is_lower_case(origin->scheme) && is_lower_case(origin->host));
        check(bridge::is_same_origin(url, *origin));
        check(normalised.starts_with(origin->scheme + ":"));
    }
    if (const auto origin = bridge::parse_origin(first)) {
        (void)bridge::is_same_origin(second, *origin);
    }
    return 0;
}
