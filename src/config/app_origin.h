// The origin under which the shell serves its own pages; the only origin the bridge trusts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelvarion::config {

// Windows keeps the reserved https host of the web view; the Linux web view cannot serve
// https from the program, so it registers a secure custom scheme instead. With the plain-HTTP
// switch of the configuration off, these are the only values.
#ifdef _WIN32
inline constexpr std::string_view APP_ORIGIN_SCHEME = "https";
inline constexpr std::string_view APP_ORIGIN_HOST = "kovra.localhost";
#else
inline constexpr std::string_view APP_ORIGIN_SCHEME = "kovra";
inline constexpr std::string_view APP_ORIGIN_HOST = "localhost";
#endif
inline constexpr std::optional<std::uint16_t> APP_ORIGIN_PORT = std::nullopt;

// "kovra://localhost": scheme, host and port, as origins are compared.
std::string app_origin();

// "kovra://localhost/": where the start page is served and relative window addresses start.
std::string app_origin_root();

}  // namespace zelvarion::config
