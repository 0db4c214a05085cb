/*
 * Turns the console line of a failed start into a titled notice: an introduction, the reason
 * without its console prefix, and the word that the window keeps waiting, with blank lines between
 * them.
 */
#include "console/start_notice.h"

namespace zelvarion {
namespace {

constexpr std::string_view INTRODUCTION = "Der Zeitmessserver konnte nicht gestartet werden:";
constexpr std::string_view STILL_WAITING =
    "Das Fenster wartet weiter auf den Server und zeigt die Zeitmessung, sobald er antwortet.";

// "[KOVRA] ✗ Fehler: ..." reads as "Fehler: ..."; the tag and its sign are for the console.
std::string_view words_of(std::string_view line) {
    // The order counts: the tag goes first, and only then does the sign behind it stand at the
    // front.
    for (const std::string_view prefix : {"[KOVRA] ", "✗ ", "⚠ "}) {
        if (line.starts_with(prefix)) line.remove_prefix(prefix.size());
    }
    return line;
}

}  // namespace

std::optional<StartNotice> start_notice(const std::optional<std::string>& failure_line) {
    if (!failure_line) return std::nullopt;
    std::string message(INTRODUCTION);
    message += "\n\n";
    message += words_of(*failure_line);
    message += "\n\n";
    message += STILL_WAITING;
    return StartNotice{std::string(START_NOTICE_TITLE), std::move(message)};
}

}  // namespace zelvarion
