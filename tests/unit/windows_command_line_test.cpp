// The Windows command line, checked both ways: the expected text, and that splitting it by the
// C runtime's rules gives back the program and every argument.
#include "programs/windows_command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelvarion {
namespace {

// How the Microsoft C runtime splits a command line (arguments after the program): 2n
// backslashes before a quotation mark give n and the mark toggles quoting; 2n+1 give n and a
// literal mark; backslashes elsewhere are literal; white space outside quotes separates.
std::vector<std::string> split_like_the_c_runtime(std::string_view line) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    // The program: up to the closing quotation mark, no escapes.
    if (at < line.size() && line[at] == '"') {
        const std::size_t end = line.find('"', at + 1);
        parts.emplace_back(line.substr(at + 1, end - at - 1));
        at = end + 1;
    }
    while (true) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
        if (at >= line.size()) break;
        std::string part;
        bool in_quotes = false;
        while (at < line.size() && (in_quotes || (line[at] != ' ' && line[at] != '\t'))) {
            std::size_t backslashes = 0;
            while (at < line.size() && line[at] == '\\') ++backslashes, ++at;
            if (at < line.size() && line[at] == '"') {
                part.append(backslashes / 2, '\\');
                if (backslashes % 2 == 1) {
                    part += '"';
                } else if (in_quotes && at + 1 < line.size() && line[at + 1] == '"') {
                    part += '"';  // "" inside quotes: a literal mark
                    ++at;
                } else {
                    in_quotes = !in_quotes;
                }
                ++at;
            } else {
                part.append(backslashes, '\\');
                if (at < line.size() && (in_quotes || (line[at] != ' ' && line[at] != '\t'))) {
                    part += line[at++];
                }
            }
        }
        parts.push_back(std::move(part));
    }
    return parts;
}

TEST(WindowsCommandLine, QuotesOnlyWhereNeededAndEscapesByTheRuntimesRules) {
    struct Case {
        std::string program;
        std::vector<std::string> arguments;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"node", {"C:\\Zeitnahme\\server.js", "8787"}, R"("node" C:\Zeitnahme\server.js 8787)"},
        {"C:\\Program Files\\Zelvarion\\portable-node\\node.exe",
         {"C:\\Program Files\\Zelvarion\\server.js", "8787"},
         R"("C:\Program Files\Zelvarion\portable-node\node.exe" "C:\Program Files\Zelvarion\server.js" 8787)"},
        {"node", {"a\tb", ""}, "\"node\" \"a\tb\" \"\""},
        {"node", {R"(Ziel "Nord")"}, R"("node" "Ziel \"Nord\"")"},
        {"node", {R"(say"hi)"}, R"("node" say\"hi)"},
        // Backslashes before a quotation mark are doubled; elsewhere they stay as they are.
        {"node", {R"(C:\Lauf 1\)"}, R"("node" "C:\Lauf 1\\")"},
        {"node", {R"(C:\Lauf\)"}, R"("node" C:\Lauf\)"},
        {"node", {R"(a\"b)"}, R"("node" a\\\"b)"},
        {"node", {R"(a\\"b c)"}, R"("node" "a\\\\\"b c")"},
        {"node",
         {R"(\\server\share\Lauf 2\server.js)"},
         R"("node" "\\server\share\Lauf 2\server.js")"},
        {"C:\\Ordner mit Leerzeichen\\", {}, R"("C:\Ordner mit Leerzeichen\")"},
        {"node", {"Zürich Läufe", "ünicode"}, "\"node\" \"Zürich Läufe\" ünicode"},
    };
    for (const auto& c : cases) {
        const std::string line = windows_command_line(c.program, c.arguments);
        EXPECT_EQ(line, c.line);
        std::vector<std::string> expected = {c.program};
        expected.insert(expected.end(), c.arguments.begin(), c.arguments.end());
        EXPECT_EQ(split_like_the_c_runtime(line), expected) << line;
    }
}

}  // namespace
}  // namespace zelvarion
