#include "console/download_notice.h"

namespace zelvarion::download_notice {
namespace {

std::string quoted(std::string_view text) {
    return "„" + std::string(text) + "“";
}

std::string reason(const downloads::DownloadOutcome& outcome) {
    using downloads::DownloadFailure;
    switch (outcome.failure) {
        case DownloadFailure::FolderNotWritable:
            if (outcome.folder.empty()) return "Es gibt keinen Download-Ordner.";
            return "In den Ordner " + quoted(outcome.folder) + " kann nicht geschrieben werden.";
        case DownloadFailure::DiskFull:
            return "Auf dem Datenträger des Ordners " + quoted(outcome.folder) +
                   " ist kein Platz mehr frei.";
        case DownloadFailure::ServerError:
            return "Der Server hat die Datei nicht geliefert (HTTP-Status " +
                   std::to_string(outcome.status) + ").";
        case DownloadFailure::ConnectionLost:
            return "Die Verbindung zum Server ist abgebrochen, bevor die Datei vollständig war.";
        case DownloadFailure::Cancelled:
            return "Der Download wurde abgebrochen.";
    }
    return {};
}

std::string_view short_reason(downloads::DownloadFailure failure) {
    using downloads::DownloadFailure;
    switch (failure) {
        case DownloadFailure::FolderNotWritable:
            return "Ordner nicht beschreibbar";
        case DownloadFailure::DiskFull:
            return "Datenträger voll";
        case DownloadFailure::ServerError:
            return "Serverfehler";
        case DownloadFailure::ConnectionLost:
            return "Verbindung abgebrochen";
        case DownloadFailure::Cancelled:
            return "abgebrochen";
    }
    return {};
}

}  // namespace

std::string title(const downloads::DownloadOutcome& outcome) {
    if (outcome.saved) return quoted(outcome.name) + " gespeichert";
    return quoted(outcome.name) + " nicht gespeichert – " +
           std::string(short_reason(outcome.failure));
}

std::string message(const downloads::DownloadOutcome& outcome) {
    if (outcome.saved) {
        return quoted(outcome.name) + " wurde im Ordner " + quoted(outcome.folder) +
               " gespeichert.";
    }
    return quoted(outcome.name) + " wurde nicht gespeichert. " + reason(outcome);
}

std::string folder_not_opened(const std::string& folder, const std::string& why) {
    return "Der Ordner " + quoted(folder) + " kann nicht geöffnet werden: " + why;
}

}  // namespace zelvarion::download_notice
