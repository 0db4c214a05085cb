/*
 * Decides what a page's request may run or open, and works out the command, environment and path
 * for it. A link is checked against an ICU regular expression that copies of an OpenPattern share
 * and that is compiled at most once, at construction or at the first check. For a command,
 * prepare_command picks the scope entry or sidecar and carries the request's options over.
 * child_environment and locate_command then turn such values into the entries and path to start
 * with. Failures come back as text in std::expected; an unusable pattern makes matches answer
 * false.
 */
#include "bridge/shell/shell_scope.h"

#include <unicode/uregex.h>

#include <algorithm>
#include <cstdint>
#include <mutex>

#include "bridge/texts.h"
#include "config/unicode_text.h"
#include "platform/os.h"
#include "programs/program_search.h"

namespace zelvarion::bridge {

// ICU's C functions only: Windows ships them (icu.dll) without the C++ classes.
struct OpenPattern::Compiled {
    explicit Compiled(std::string pattern) : text(std::move(pattern)) {}
    Compiled(const Compiled&) = delete;
    Compiled& operator=(const Compiled&) = delete;
    ~Compiled() {
        // Still null when no link was ever checked or compiling failed.
        if (pattern != nullptr) uregex_close(pattern);
    }

    // Once, by whichever thread checks a link first.
    const URegularExpression* compiled() {
        // Threads arriving during the first call wait for it, and nothing writes pattern or
        // failure afterwards, so both can be read without a lock. A failure is kept as well:
        // compiling is not tried again.
        std::call_once(once, [this] {
            // No link can be checked without the Unicode library's patterns: none is let
            // through, and the program goes on.
            if (!os::unicode_library_available()) {
                failure = "the open pattern cannot be checked: the system has no ICU (icu.dll)";
                return;
            }
            const auto units = config::utf16_of(text);
            if (!units) {
                failure = "the open pattern does not compile: too long";
                return;
            }
            UErrorCode status = U_ZERO_ERROR;
            UParseError where{};
            // ICU's \w is Unicode's word class, as the pattern means it.
            pattern = uregex_open(units->data(), static_cast<std::int32_t>(units->size()), 0,
                                  &where, &status);
            if (U_FAILURE(status) || pattern == nullptr) {
                failure = "the open pattern does not compile: " + std::string(u_errorName(status));
            }
        });
        return failure.empty() ? pattern : nullptr;
    }

    const std::string text;
    std::once_flag once;
    URegularExpression* pattern = nullptr;
    std::string failure;
};

std::expected<OpenPattern, std::string> OpenPattern::compile(std::string pattern) {
    auto compiled = std::make_shared<Compiled>(std::move(pattern));
    // Forces the compilation now, so that a bad pattern is reported to the caller instead of
    // silently matching nothing later.
    if (compiled->compiled() == nullptr) return std::unexpected(compiled->failure);
    return OpenPattern(std::move(compiled));
}

const std::string& OpenPattern::text() const {
    return compiled_->text;
}

OpenPattern OpenPattern::deferred(std::string pattern) {
    return OpenPattern(std::make_shared<Compiled>(std::move(pattern)));
}

// Every failure on the way answers false, so a link that could not be checked counts as not
// matching. The search may succeed anywhere in the link: a pattern that must cover the whole of it
// needs its own ^ and $.
bool OpenPattern::matches(std::string_view link) const {
    const URegularExpression* pattern = compiled_->compiled();
    if (pattern == nullptr) return false;
    const auto text = config::utf16_of(link);
    if (!text) return false;
    UErrorCode status = U_ZERO_ERROR;
    // A clone per call: the compiled pattern is shared between threads, a matcher is not.
    URegularExpression* matcher = uregex_clone(pattern, &status);
    if (U_FAILURE(status) || matcher == nullptr) return false;
    // ICU keeps a pointer to the text instead of copying it, so text must outlive the matcher.
    uregex_setText(matcher, text->data(), static_cast<std::int32_t>(text->size()), &status);
    const bool found = U_SUCCESS(status) && uregex_find(matcher, 0, &status) != 0;
    uregex_close(matcher);
    // The search itself can fail part way, hence the second look at status.
    return U_SUCCESS(status) && found;
}

std::expected<std::string_view, std::string> open_program_for(std::string_view with) {
    const std::string name = config::lower_case(with);
    for (const OpenProgram& program : OPEN_PROGRAMS) {
        // Views a literal of the static table, so the result outlives name: "Google Chrome" is
        // looked up as "google chrome" and gives "google-chrome".
        if (program.accepted == name) return program.program;
    }
    return std::unexpected(unknown_open_program(with));
}

namespace {

// Cuts at the last dot, provided it lies in the last path component and does not open the string:
// "tool.exe" gives "tool", while "bin.d/tool" and ".tool" stay whole.
std::string_view without_extension(std::string_view program) {
    const std::size_t dot = program.rfind('.');
    const std::size_t separator = program.find_last_of("/\\");
    if (dot == std::string_view::npos || dot == 0 ||
        (separator != std::string_view::npos && dot < separator)) {
        return program;
    }
    return program.substr(0, dot);
}

}  // namespace

std::expected<PreparedCommand, std::string> prepare_command(const CommandRequest& request,
                                                            const ShellScope& scope) {
    PreparedCommand prepared;
    if (request.options.sidecar) {
        const auto sidecar = std::ranges::find_if(scope.sidecars, [&](const std::string& name) {
            return name == request.program || name == without_extension(request.program);
        });
        if (sidecar == scope.sidecars.end()) {
            return std::unexpected(sidecar_not_configured(request.program));
        }
        // The configured name is used, not the requested one: with "tool" configured, a request
        // for "tool.exe" runs "tool".
        prepared.command = *sidecar;
    } else {
        const auto entry = std::ranges::find_if(scope.programs, [&](const ScopedProgram& program) {
            // Exact comparison; of two entries with the same name the first wins.
            return program.name == request.program;
        });
        if (entry == scope.programs.end()) {
            return std::unexpected(program_not_in_scope(request.program));
        }
        // The page's name only selects the entry; what runs comes from the scope.
        prepared.command = entry->command;
    }
    // No entry restricts its arguments.
    prepared.arguments = request.arguments;
    prepared.working_folder = request.options.cwd;
    prepared.added_environment = request.options.env;
    if (request.options.encoding) {
        const auto encoding = find_encoding(*request.options.encoding);
        // An unknown label fails the request here, before there is any output to decode.
        if (!encoding) return std::unexpected(unknown_encoding(*request.options.encoding));
        prepared.encoding = *encoding;
    }
    return prepared;
}

std::vector<std::string> child_environment(
    const std::optional<std::vector<std::pair<std::string, std::string>>>& added,
    const std::vector<std::string>& shell_environment, os::EnvironmentNameOrder name_order) {
    std::vector<std::string> environment;
    // Absent and empty differ: without a list the child gets no variables, with an empty list it
    // gets the shell's unchanged.
    if (!added) return environment;
    const auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
    const auto same = [&](std::string_view first, std::string_view second) {
        return name_order != nullptr ? name_order(first, second) == 0 : first == second;
    };
    for (const std::string& entry : shell_environment) {
        // Shell entries PATH=/bin and HOME=/h with PATH=/x added become HOME=/h, PATH=/x.
        const bool replaced = std::ranges::any_of(
            *added, [&](const auto& variable) { return same(variable.first, name_of(entry)); });
        if (!replaced) environment.push_back(entry);
    }
    for (const auto& [name, value] : *added) {
        // A name given twice: the last value holds, as when each is set in turn.
        std::erase_if(environment,
                      [&](const std::string& entry) { return same(name_of(entry), name); });
        environment.push_back(name + "=" + value);
    }
    if (name_order != nullptr) {
        // Stable, so shell entries whose names compare equal keep their relative order.
        std::ranges::stable_sort(environment, [&](std::string_view first, std::string_view second) {
            return name_order(name_of(first), name_of(second)) < 0;
        });
    }
    return environment;
}

std::expected<std::string, std::string> locate_command(
    std::string_view command, const ProgramSearch& where,
    const std::optional<std::string>& current_folder,
    const std::function<bool(const std::string&)>& is_executable) {
    // Either slash makes the command a path, which is returned without asking is_executable; only
    // bare names go through the search.
    if (command.find_first_of("/\\") != std::string_view::npos) {
        std::string path(command);
        // front() is valid because a separator was found, so the path is not empty. Without a
        // current folder a relative path is returned as it stands.
        if (current_folder && path.front() != os::path_separator) {
            path = join_path(*current_folder, path);
        }
        return path;
    }
    return find_program(command, where, is_executable);
}

}  // namespace zelvarion::bridge
