// The question every close request of a window asks before the window goes: the timing server
// runs on, and the user should know that before the window is gone.
#pragma once

#include <string_view>

namespace zelvarion::close_question {

inline constexpr std::string_view CAPTION = "Zelvarion beenden?";
inline constexpr std::string_view MESSAGE =
    "Zelvarion wirklich beenden?\n"
    "\n"
    "Der Server läuft im Hintergrund weiter.\n"
    "Alle Daten werden automatisch gespeichert.";

}  // namespace zelvarion::close_question
