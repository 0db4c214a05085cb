#include "programs/windows_command_line.h"

namespace zelvarion {

void append_windows_argument(std::string& line, std::string_view argument) {
    const bool quoted = argument.empty() || argument.find_first_of(" \t") != std::string_view::npos;
    if (quoted) line += '"';
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
        } else {
            if (c == '"') line.append(backslashes + 1, '\\');
            backslashes = 0;
        }
        line += c;
    }
    if (quoted) {
        line.append(backslashes, '\\');
        line += '"';
    }
}

std::string windows_command_line(std::string_view program, std::span<const std::string> arguments) {
    // The runtime takes the program up to the next quotation mark, without escapes, and a
    // Windows path cannot hold one.
    std::string line = "\"";
    line.append(program);
    line += '"';
    for (const std::string& argument : arguments) {
        line += ' ';
        append_windows_argument(line, argument);
    }
    return line;
}

}  // namespace zelvarion
