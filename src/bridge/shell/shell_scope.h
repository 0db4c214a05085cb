// What module Shell may run and open: the programs of the shell scope, the sidecar list, the
// open pattern and the programs for "with"; and the preparation of a command from a request.
#pragma once

#include <array>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/shell/text_decoding.h"
#include "platform/os.h"
#include "programs/program_search.h"

namespace zelvarion::bridge {

struct ScopedProgram {
    std::string name;     // as the page sends it
    std::string command;  // a bare name searched for, or a path relative to the current folder
};

// A link that may be opened matches this; compiled once, shared by every request.
class OpenPattern {
  public:
    // Compiled now; fails with the regular-expression engine's words when it does not compile.
    static std::expected<OpenPattern, std::string> compile(std::string pattern);
    // Compiled when the first link is checked, so that the regular-expression engine (on
    // Windows the system's icu.dll) is loaded by the first link opened, not at start. A
    // pattern that does not compile, or cannot be compiled for want of icu.dll, matches nothing.
    static OpenPattern deferred(std::string pattern);
    bool matches(std::string_view link) const;
    const std::string& text() const;

  private:
    struct Compiled;
    explicit OpenPattern(std::shared_ptr<Compiled> compiled) : compiled_(std::move(compiled)) {}
    std::shared_ptr<Compiled> compiled_;
};

struct ShellScope {
    std::vector<ScopedProgram> programs;
    std::vector<std::string> sidecars;  // programs shipped beside the shell; none in this build
    OpenPattern open_pattern;
};

// The programs a link may be opened with: the accepted name (after lower-casing) and the
// program name handed to the system.
struct OpenProgram {
    std::string_view accepted;
    std::string_view program;
};
inline constexpr std::array<OpenProgram, 12> OPEN_PROGRAMS = {{
    {"open", "open"},
    {"start", "start"},
    {"xdg-open", "xdg-open"},
    {"gio", "gio"},
    {"gnome-open", "gnome-open"},
    {"kde-open", "kde-open"},
    {"wslview", "wslview"},
    {"firefox", "firefox"},
    {"chrome", "google-chrome"},
    {"google chrome", "google-chrome"},
    {"chromium", "chromium"},
    {"safari", "safari"},
}};

// The value of "with", lower-cased by Unicode's rules, looked up in OPEN_PROGRAMS; fails with
// "unknown program name: " and the value as sent.
std::expected<std::string_view, std::string> open_program_for(std::string_view with);

// The optional "options" of "execute" and "executeAndReturn".
struct CommandOptions {
    bool sidecar = false;
    std::optional<std::string> cwd;
    std::optional<std::vector<std::pair<std::string, std::string>>> env;
    std::optional<std::string> encoding;
};

struct CommandRequest {
    std::string program;
    std::vector<std::string> arguments;
    CommandOptions options;
};

struct PreparedCommand {
    std::string command;  // the scope entry's command
    std::vector<std::string> arguments;
    std::optional<std::string> working_folder;
    // nullopt: the child starts with an empty environment
    std::optional<std::vector<std::pair<std::string, std::string>>> added_environment;
    std::optional<TextEncoding> encoding;  // nullopt: output must be strict UTF-8
};

// The preparing steps, in order: sidecar, scope, arguments, folder, environment, encoding.
std::expected<PreparedCommand, std::string> prepare_command(const CommandRequest& request,
                                                            const ShellScope& scope);

// The child's environment: nothing, or the shell's own ("NAME=value") with the added
// variables put in place of those of the same name. With a name order (Windows), names that
// compare equal are one variable and the entries come sorted by it; without one, names are
// exact and the shell's order is kept, the added variables last.
std::vector<std::string> child_environment(
    const std::optional<std::vector<std::pair<std::string, std::string>>>& added,
    const std::vector<std::string>& shell_environment, os::EnvironmentNameOrder name_order);

// Where a scope command is started from: a command holding a path separator is taken relative
// to the current folder; a bare name is searched as the timing server's runtime is (where).
// Fails with "program not found".
std::expected<std::string, std::string> locate_command(
    std::string_view command, const ProgramSearch& where,
    const std::optional<std::string>& current_folder,
    const std::function<bool(const std::string&)>& is_executable);

}  // namespace zelvarion::bridge
