// Where a window's first page comes from: an absolute address as given, a relative one from
// the page base (the app origin, unless the page folder setting is itself an address).
#pragma once

#include <string>
#include <string_view>

namespace zelvarion::config {

// True when the text starts with a URI scheme ("https:", "kovra:", "mailto:").
bool is_absolute_address(std::string_view text);

// The page folder setting when it is an absolute address, else the root of the app origin.
std::string page_base_address(std::string_view page_folder);

// Resolves a reference against an absolute base address as RFC 3986 section 5.2 does,
// including the removal of "." and ".." segments.
std::string resolve_address(std::string_view base, std::string_view reference);

// A window's first address: "index.html" is the base itself, an absolute url is kept
// unchanged, anything else is resolved against the base.
std::string window_start_address(std::string_view base, std::string_view url);

// The same against the compiled-in page source.
std::string window_start_address(std::string_view url);

}  // namespace zelvarion::config
