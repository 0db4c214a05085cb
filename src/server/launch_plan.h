// Where the timing server's script and runtime are looked for, decided over an existence test.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "programs/program_search.h"

namespace zelvarion {

inline constexpr std::string_view SERVER_SCRIPT_NAME = "server.js";
inline constexpr std::string_view PORTABLE_RUNTIME_FOLDER = "portable-node";
inline constexpr std::string_view RUNTIME_NAME = "node";

struct ServerLaunchPlan {
    std::string script;   // the script that was found
    std::string runtime;  // the portable runtime's full path, or the bare name "node"
    bool runtime_is_bare_name = false;
    std::string working_folder;  // always the program folder
};

// Fails with the "server.js nicht gefunden in ..." message when neither script candidate exists.
std::expected<ServerLaunchPlan, std::string> plan_server_launch(const std::string& program_folder,
                                                                const ExistenceTest& exists);

}  // namespace zelvarion
