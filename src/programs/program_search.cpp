#include "programs/program_search.h"

#include <filesystem>

#include "config/build_target.h"

namespace zelvarion {

namespace {

// Paths are UTF-8 here. A path made from a plain string would read it in the system's ANSI code
// page on Windows, and a folder such as "Zeitmessung Jürgen" would come back garbled.
std::filesystem::path path_of(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8_of(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

std::string join_path(std::string_view folder, std::string_view name) {
    if (folder.empty()) return std::string(name);
    std::string joined(folder);
    if (joined.back() != config::PATH_SEPARATOR) joined += config::PATH_SEPARATOR;
    joined += name;
    return joined;
}

std::string program_folder(const std::optional<std::string>& executable_path,
                           const std::optional<std::string>& current_directory) {
    if (executable_path) {
        const std::filesystem::path executable = path_of(*executable_path);
        if (executable.has_relative_path() && executable.has_parent_path()) {
            return utf8_of(executable.parent_path());
        }
    }
    if (current_directory) return *current_directory;
    return {};
}

std::string parent_folder_or_self(std::string_view folder) {
    const std::filesystem::path path = path_of(folder);
    if (path.has_relative_path() && path.has_parent_path()) return utf8_of(path.parent_path());
    return std::string(folder);
}

std::expected<std::string, std::string> find_program(std::string_view name,
                                                     const ProgramSearch& where,
                                                     const ExistenceTest& exists) {
    const std::string file = std::string(name) + std::string(config::EXECUTABLE_SUFFIX);
    if (where.executable_folder) {
        std::string candidate = join_path(*where.executable_folder, file);
        if (exists(candidate)) return candidate;
    }
    for (const std::string& folder : where.system_folders) {
        if (folder.empty()) continue;
        std::string candidate = join_path(folder, file);
        if (exists(candidate)) return candidate;
    }
    if (where.path_variable) {
        std::string_view rest = *where.path_variable;
        while (true) {
            const size_t end = rest.find(config::PATH_LIST_SEPARATOR);
            const std::string_view entry = rest.substr(0, end);
            if (!entry.empty()) {
                std::string candidate = join_path(entry, file);
                if (exists(candidate)) return candidate;
            }
            if (end == std::string_view::npos) break;
            rest.remove_prefix(end + 1);
        }
    }
    return std::unexpected(std::string("program not found"));
}

}  // namespace zelvarion
