#include "downloads/download_folder.h"

namespace zelvarion::downloads {

std::optional<std::string> download_folder(const std::optional<std::string>& xdg_download,
                                           const std::optional<std::string>& home) {
    if (xdg_download && xdg_download->starts_with('/')) return *xdg_download;
    if (!home || !home->starts_with('/')) return std::nullopt;
    std::string folder = *home;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (folder != "/") folder.push_back('/');
    return folder + "Downloads";
}

}  // namespace zelvarion::downloads
