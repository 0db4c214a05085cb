#include "shell/autoplay_origins.h"

#include "config/app_origin.h"
#include "platform/app_response.h"
#include "server/server_constants.h"
#include "shell/server_watch.h"

namespace zelvarion::shell {

std::vector<std::string> autoplay_origins() {
    // The timing server's pages are reached by either name of loopback.
    const std::string port = ":" + std::to_string(SERVER_PORT);
    return {config::app_origin(), "http://localhost" + port,
            std::string("http://") + SERVER_HOST + port};
}

bool may_autoplay(std::string_view address) {
    return webview::is_app_origin_address(address) || is_timing_server_page(address);
}

}  // namespace zelvarion::shell
