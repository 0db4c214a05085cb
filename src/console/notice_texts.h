// The words every notice of the window shares, whatever language the system speaks: the
// notices themselves are German.
#pragma once

#include <string_view>

namespace zelvarion::notice_texts {

inline constexpr std::string_view CLOSE_BUTTON = "Schließen";

}  // namespace zelvarion::notice_texts
