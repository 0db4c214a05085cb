// The fixed answer texts of the bridge, each built from its pieces in one place.
#pragma once

#include <string>
#include <string_view>

namespace zelvarion::bridge {

// Where a developer reads about the two settings that the refusals name.
inline constexpr std::string_view REMOTE_ACCESS_DOCUMENTATION =
    "docs/page-bridge.md#remote-access-list";
inline constexpr std::string_view ALLOWLIST_DOCUMENTATION = "docs/page-bridge.md#allowlist";

inline constexpr std::string_view MISSING_KEY_LINE =
    "received ipc message without a __KOVRA_INVOKE_KEY__";
inline constexpr std::string_view APPLICATION_COMMAND_REFUSAL = "not implemented";

// "Scope not defined for window `main` and URL `http://localhost:8787/`. See ..."
std::string scope_refusal(std::string_view window_label, std::string_view normalised_url);

// "The `Fs` module is not enabled. You must enable one of its APIs in the allowlist."
std::string module_not_enabled(std::string_view module_name);

// "'devtools' not in the allowlist (...)"
std::string allowlist_refusal(std::string_view allowlist_name);

inline constexpr std::string_view WEBVIEW_NOT_FOUND =
    "webview not found: invalid label or it was closed";
inline constexpr std::string_view BAD_WINDOW_LABEL =
    "runtime error: Window labels must only include alphanumeric characters, `-`, `/`, `:` and "
    "`_`.";
// "a window with label `<label>` already exists"
std::string window_label_taken(std::string_view label);

// "plugin <name> not found"
std::string plugin_refusal(std::string_view plugin_name);

// The plug-in name of a "plugin:" command: the text after the prefix up to the first "|".
std::string_view plugin_name(std::string_view cmd);

// "JSON error: " and the reader's description.
std::string malformed_request(std::string_view description);

// The console error for a posted text that is dropped unread: larger than one request may be,
// or while too much of the window's text already waits to be read.
// "[KOVRA] request of <n> bytes dropped: <why>"
std::string dropped_request(std::size_t bytes, std::string_view why);

// The stderr line for a key that differs from the invoke key. It shows at most the first
// WRONG_KEY_SHOWN characters of the received value, JSON-escaped, fewer than the key has, so
// the line can never hold a whole key even when the page sent one with something appended.
inline constexpr std::size_t WRONG_KEY_SHOWN = 8;
std::string wrong_key_line(std::string_view received);

// The allowlist name for a Window command or manage type that this build does not know.
std::string window_allowlist_name(std::string_view unknown_name);

// --- Module Shell ---

// "program not allowed on the configured shell scope: <program>"
std::string program_not_in_scope(std::string_view program);
// "sidecar not configured under `kovra.conf.json > kovra > bundle > externalBin`: <program>"
std::string sidecar_not_configured(std::string_view program);
// "unknown encoding <label>"
std::string unknown_encoding(std::string_view label);
// "unknown program name: <value as sent>"
std::string unknown_open_program(std::string_view value);
// The refusal of a link that does not match the open pattern; names the pattern.
std::string open_pattern_refusal(std::string_view pattern);
// "shell error: failed to open: Scoped shell IO error: <description>"
std::string open_failure(std::string_view description);
inline constexpr std::string_view BUFFER_REFUSAL =
    "data did not match any variant of untagged enum Buffer";
inline constexpr std::string_view ARGUMENTS_REFUSAL =
    "data did not match any variant of untagged enum ExecuteArgs";
// A NUL byte cannot reach a program: it would cut its argument or variable short.
std::string nul_byte_refusal(std::string_view what);
// An environment variable name that is empty or holds "=".
std::string invalid_variable_name(std::string_view name);

}  // namespace zelvarion::bridge
