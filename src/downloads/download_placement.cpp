#include "downloads/download_placement.h"

#include "downloads/download_name.h"

namespace zelvarion::downloads {

std::expected<std::string, bool> place_download(const std::string& temporary_path,
                                                const std::string& folder,
                                                const std::string& safe_name,
                                                const RenameWithoutReplacing& rename) {
    const std::string prefix = folder.ends_with('/') ? folder : folder + "/";
    for (unsigned attempt = 0; attempt <= NUMBERED_ATTEMPTS; ++attempt) {
        std::string name = numbered_name(safe_name, attempt);
        switch (rename(temporary_path, prefix + name)) {
            case RenameResult::Done:
                return name;
            case RenameResult::Taken:
                continue;
            case RenameResult::Failed:
                return std::unexpected(false);
        }
    }
    return std::unexpected(true);
}

}  // namespace zelvarion::downloads
