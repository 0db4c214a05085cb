/*
 * Joins the origin constants into text, adding a port only when one is set; the root form appends
 * the slash.
 */
#include "config/app_origin.h"

namespace zelvarion::config {

std::string app_origin() {
    std::string origin;
    origin.append(APP_ORIGIN_SCHEME).append("://").append(APP_ORIGIN_HOST);
    if (APP_ORIGIN_PORT) origin.append(":").append(std::to_string(*APP_ORIGIN_PORT));
    return origin;
}

std::string app_origin_root() {
    return app_origin() + "/";
}

}  // namespace zelvarion::config
