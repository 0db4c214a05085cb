#include "shell/autoplay_origins.h"

#include "config/app_origin.h"
#include "platform/app_response.h"
#include "server/server_constants.h"
#include "shell/server_watch.h"

namespace zelvarion::shell {

namespace {

std::string timing_server_origin(std::string_view host) {
    std::string origin = "http://";
    origin += host;
    origin += ':';
    origin += std::to_string(SERVER_PORT);
    return origin;
}

}  // namespace

std::vector<std::string> autoplay_origins() {
    // The timing server's pages are reached by either name of loopback.
    return {config::app_origin(), timing_server_origin("localhost"),
            timing_server_origin(SERVER_HOST)};
}

bool may_autoplay(std::string_view address) {
    return webview::is_app_origin_address(address) || is_timing_server_page(address);
}

}  // namespace zelvarion::shell
