// The command line of a process started on Windows, where a program receives one string and
// its C runtime splits it into arguments again. Portable, so the rule is tested everywhere.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace zelvarion {

// The program as given between double quotation marks (the C runtime reads it up to the next
// mark, without escapes), then each argument after one space; an argument
// is quoted only when it is empty or holds a space or a tab. Inside, a quotation mark is
// escaped with a backslash, and backslashes are doubled where they come before a quotation
// mark (an escaped one, or the closing one), so that the C runtime's splitting gives back
// exactly the program and the arguments. UTF-8 in, UTF-8 out.
std::string windows_command_line(std::string_view program, std::span<const std::string> arguments);

// One argument of such a line, by the same rule, appended to line.
void append_windows_argument(std::string& line, std::string_view argument);

}  // namespace zelvarion
