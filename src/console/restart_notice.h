// The notice that offers to start the timing server again after the window lost it: a crashed
// server comes back by nothing else, and a race official at the finish line should not have to
// know that only the program's start launches it.
#pragma once

#include <string>
#include <string_view>

namespace zelvarion::restart_notice {

inline constexpr std::string_view TITLE = "Zeitmessserver antwortet nicht";
inline constexpr std::string_view BUTTON = "Zeitmessserver starten";

inline constexpr std::string_view OFFER =
    "Der Zeitmessserver antwortet nicht mehr. Das Fenster wartet auf ihn und zeigt die "
    "Zeitmessung, sobald er wieder antwortet.\n\nIst er abgestürzt oder beendet worden, kann er "
    "hier wieder gestartet werden.";
inline constexpr std::string_view STARTING = "Der Zeitmessserver wird gestartet...";
inline constexpr std::string_view ALREADY_RUNNING =
    "Der Zeitmessserver antwortet bereits, es wurde nichts gestartet. Das Fenster zeigt die "
    "Zeitmessung, sobald er seine Seite liefert.";
inline constexpr std::string_view STARTED =
    "Der Zeitmessserver wurde gestartet und antwortet. Das Fenster zeigt gleich wieder die "
    "Zeitmessung.";

// A launch that left the server silent: the start notice's words for the console line that
// said why.
std::string not_answering(const std::string& failure_line);

}  // namespace zelvarion::restart_notice
