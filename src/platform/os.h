// The operating system as the core sees it: processes, sockets, paths, console, fail-fast.
// Implemented once per platform (posix/, win32/); nothing here decides behaviour.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelvarion::os {

#ifdef _WIN32
inline constexpr char path_separator = '\\';
inline constexpr char path_list_separator = ';';
inline constexpr std::string_view executable_suffix = ".exe";
#else
inline constexpr char path_separator = '/';
inline constexpr char path_list_separator = ':';
inline constexpr std::string_view executable_suffix = "";
#endif

// Makes sure the three standard descriptors are taken (a missing one is put on the null
// device, so no later socket or file lands there) and that a broken pipe never ends the process.
void guard_standard_streams();

// Hands the bytes to standard output / standard error in one piece; failures are dropped.
void write_stdout(std::string_view bytes);
void write_stderr(std::string_view bytes);

std::optional<std::string> executable_path();
std::optional<std::string> current_directory();
std::optional<std::string> environment_variable(const char* name);

// True when the entry can be queried (links followed); a folder passes.
bool path_exists(const std::string& path);

// True when a TCP connection to the IPv4 address was established within the timeout.
bool tcp_connect_within(const char* ipv4, std::uint16_t port, std::chrono::milliseconds timeout);

struct DetachedLaunch {
    std::string program;  // a path; searching for it is the caller's work
    std::vector<std::string> arguments;
    std::string working_folder;  // empty: the current folder
};

// Starts a process that belongs to nobody: its own session, null standard streams, the
// environment inherited, never a child the caller has to reap. Yields its process id or the
// error text "<system message> (os error N)".
std::expected<long, std::string> spawn_detached(const DetachedLaunch& launch);

// Fills the buffer from the system's random source; false when it cannot be had.
bool random_bytes(std::span<std::uint8_t> buffer);

// "<system message> (os error N)"
std::string os_error_text(int code);

// Reports the message on standard error and ends the process abnormally, without clean-up.
[[noreturn]] void fail_fast(std::string_view message);

}  // namespace zelvarion::os
