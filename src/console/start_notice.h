// The notice a user sees when the start-up could not get the timing server going: a user who
// started the program from the desktop's menu has no console to read the reason in.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelvarion {

struct StartNotice {
    std::string title;
    std::string message;
};

inline constexpr std::string_view START_NOTICE_TITLE = "Zeitmessserver nicht erreichbar";

// The notice for the console line that said why the server is not answering (its words
// without the console's tag), or nothing when the start-up ended with the server answering.
std::optional<StartNotice> start_notice(const std::optional<std::string>& failure_line);

}  // namespace zelvarion
