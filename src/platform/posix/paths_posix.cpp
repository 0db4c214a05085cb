/*
 * Answers questions about the process and its surroundings: its own path, folder, environment,
 * arguments and error texts. Lookups that can fail return an empty optional.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/os.h"

namespace zelvarion::os {

std::optional<std::string> executable_path() {
    std::string buffer(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    // readlink cuts a long path silently and adds no terminator, so a completely filled buffer
    // counts as failure: 4095 bytes pass, 4096 do not.
    if (n <= 0 || static_cast<size_t>(n) >= buffer.size()) return std::nullopt;
    buffer.resize(static_cast<size_t>(n));
    return buffer;
}

std::optional<std::string> current_directory() {
    std::string buffer(4096, '\0');
    if (::getcwd(buffer.data(), buffer.size()) == nullptr) return std::nullopt;
    buffer.resize(std::strlen(buffer.c_str()));
    return buffer;
}

std::vector<std::string> system_program_folders() {
    return {};  // Linux has no such folders outside PATH
}

std::optional<std::string> environment_variable(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable gives nothing, while one set to no text gives an empty string.
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

bool path_exists(const std::string& path) {
    // stat follows symbolic links, so a dangling link counts as absent.
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

std::string os_error_text(int code) {
    return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

std::vector<std::string> program_arguments(int argc, char** argv) {
    // With argc 0, argv + 1 would lie past the end of the range.
    if (argc < 1) return {};
    return {argv + 1, argv + argc};
}

}  // namespace zelvarion::os
