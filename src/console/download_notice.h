// The notice that says where a download went, or why it failed: a timing official who exports
// the results must find the file, and know when there is none.
#pragma once

#include <string>
#include <string_view>

#include "downloads/download_outcome.h"

namespace zelvarion::download_notice {

inline constexpr std::string_view OPEN_FOLDER_BUTTON = "Ordner öffnen";

// The notice's title, which names the file and, for a failure, the reason in short:
// "„Ergebnis (1).csv“ gespeichert", "„Ergebnis.csv“ nicht gespeichert – Datenträger voll".
std::string title(const downloads::DownloadOutcome& outcome);

// "„Ergebnis (1).csv“ wurde im Ordner „/home/anna/Downloads“ gespeichert." or why it was not.
std::string message(const downloads::DownloadOutcome& outcome);

// The notice's message when the file manager could not show the folder, in the system's words.
std::string folder_not_opened(const std::string& folder, const std::string& why);

}  // namespace zelvarion::download_notice
