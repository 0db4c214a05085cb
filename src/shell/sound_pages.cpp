#include "shell/sound_pages.h"

#include "bridge/url_origin.h"
#include "config/app_origin.h"
#include "shell/server_watch.h"

namespace zelvarion::shell {

bool plays_sound_without_gesture(std::string_view url) {
    static const auto app_origin = bridge::parse_origin(config::app_origin());
    return is_timing_server_page(url) || (app_origin && bridge::is_same_origin(url, *app_origin));
}

}  // namespace zelvarion::shell
