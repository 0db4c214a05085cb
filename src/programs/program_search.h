// Where a program is found: paths joined and split the system's way, and the search for a bare
// program name over an existence test. Shared by the timing server's launcher and the programs
// pages start.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvarion {

using ExistenceTest = std::function<bool(const std::string&)>;

// Joins a name to a folder; an empty folder leaves the name relative.
std::string join_path(std::string_view folder, std::string_view name);

// The folder of the running executable, else the current folder, else the empty path.
std::string program_folder(const std::optional<std::string>& executable_path,
                           const std::optional<std::string>& current_directory);

// The folder's parent, or the folder itself when it has none.
std::string parent_folder_or_self(std::string_view folder);

// Where a bare program name is looked for, in this order: the executable's folder, the
// system's own program folders (on Windows its system folder, then the Windows folder; none on
// Linux), then each non-empty PATH entry. The current folder is never searched implicitly.
struct ProgramSearch {
    std::optional<std::string> executable_folder;
    std::vector<std::string> system_folders;
    std::optional<std::string> path_variable;
};

// The first folder of the search that holds the program (the name with the system's executable
// suffix). Fails with "program not found".
std::expected<std::string, std::string> find_program(std::string_view name,
                                                     const ProgramSearch& where,
                                                     const ExistenceTest& exists);

}  // namespace zelvarion
