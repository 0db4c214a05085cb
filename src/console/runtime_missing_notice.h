// What a user sees when the program cannot start for want of the web view's runtime: started
// from the desktop, the program has no console where the fatal report could be read.
#pragma once

#include <string_view>

namespace zelvarion {

inline constexpr std::string_view RUNTIME_MISSING_TITLE = "Zelvarion kann nicht starten";
inline constexpr std::string_view RUNTIME_MISSING_MESSAGE =
    "Die Microsoft Edge WebView2 Runtime ist auf diesem Computer nicht installiert. Zelvarion "
    "kann ohne sie nicht starten.\n\n"
    "Bitte installieren Sie die Microsoft Edge WebView2 Runtime von Microsoft und starten Sie "
    "Zelvarion danach erneut.";

}  // namespace zelvarion
