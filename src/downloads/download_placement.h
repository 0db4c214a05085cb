// The last step of a download: its complete temporary file takes the first free numbered name,
// never replacing a file that is there, also one that appeared while the download ran.
#pragma once

#include <expected>
#include <functional>
#include <string>

namespace zelvarion::downloads {

enum class RenameResult { Done, Taken, Failed };

// Renames from to to unless to exists; Failed leaves the reason for the caller's platform.
using RenameWithoutReplacing =
    std::function<RenameResult(const std::string& from, const std::string& to)>;

// The largest number tried before giving up on a name.
inline constexpr unsigned NUMBERED_ATTEMPTS = 10'000;

// The final name the file got; unexpected when a rename failed (false) or every number up to
// NUMBERED_ATTEMPTS was taken (true).
std::expected<std::string, bool> place_download(const std::string& temporary_path,
                                                const std::string& folder,
                                                const std::string& safe_name,
                                                const RenameWithoutReplacing& rename);

}  // namespace zelvarion::downloads
