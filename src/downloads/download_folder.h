// The folder downloads are saved in: the user's XDG download folder, else Downloads in the home
// folder.
#pragma once

#include <optional>
#include <string>

namespace zelvarion::downloads {

// xdg_download: the download folder the user's XDG settings name, if any; a relative one is no
// folder of theirs. Nothing when there is neither that nor a home folder.
std::optional<std::string> download_folder(const std::optional<std::string>& xdg_download,
                                           const std::optional<std::string>& home);

}  // namespace zelvarion::downloads
