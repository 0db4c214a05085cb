// The origin under which the shell serves its own pages; the only origin the bridge trusts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config/build_target.h"

namespace zelvarion::config {

// WebView2 keeps its reserved https host; WebKitGTK cannot serve https from the program, so it
// registers a secure custom scheme instead. With the plain-HTTP
// switch of the configuration off, these are the only values.
inline constexpr bool APP_ORIGIN_RESERVED_HOST = THIS_ENGINE == WebEngine::webview2;
inline constexpr std::string_view APP_ORIGIN_SCHEME = APP_ORIGIN_RESERVED_HOST ? "https" : "kovra";
inline constexpr std::string_view APP_ORIGIN_HOST =
    APP_ORIGIN_RESERVED_HOST ? "kovra.localhost" : "localhost";
inline constexpr std::optional<std::uint16_t> APP_ORIGIN_PORT = std::nullopt;

// "kovra://localhost": scheme, host and port, as origins are compared.
std::string app_origin();

// "kovra://localhost/": where the start page is served and relative window addresses start.
std::string app_origin_root();

}  // namespace zelvarion::config
