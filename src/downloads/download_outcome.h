// How a download ended, as the window shell reports it to the core.
#pragma once

#include <string>

namespace zelvarion::downloads {

enum class DownloadFailure {
    FolderNotWritable,
    DiskFull,
    ServerError,     // the server answered with an error status
    ConnectionLost,  // the connection ended before the file was complete
    Cancelled,
};

struct DownloadOutcome {
    bool saved = false;
    std::string name;    // the final name when saved, else the name it would have had
    std::string folder;  // the download folder; empty when none could be found
    DownloadFailure failure = DownloadFailure::Cancelled;  // when not saved
    int status = 0;                                        // ServerError: the HTTP status
};

}  // namespace zelvarion::downloads
