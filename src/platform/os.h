// The operating system as the core sees it: processes, sockets, paths, console, fail-fast.
// Implemented once per platform (posix/, windows/); nothing here decides behaviour.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/build_target.h"
#include "config/unicode_library.h"

namespace zelvarion::os {

inline constexpr char path_separator = config::PATH_SEPARATOR;
inline constexpr char path_list_separator = config::PATH_LIST_SEPARATOR;
inline constexpr std::string_view executable_suffix = config::EXECUTABLE_SUFFIX;

// Makes sure the three standard descriptors are taken (a missing one is put on the null
// device, so no later socket or file lands there) and that a broken pipe never ends the process.
void guard_standard_streams();

// Hands the bytes to standard output / standard error in one piece; failures are dropped.
void write_stdout(std::string_view bytes);
void write_stderr(std::string_view bytes);

std::optional<std::string> executable_path();
// The arguments the program was started with, without its own name, in UTF-8. main's are
// given; Windows reads its own, since main's are in the system's ANSI code page.
std::vector<std::string> program_arguments(int argc, char** argv);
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

// Starts a process that shares the caller's standard streams, environment and current folder,
// as a second start by the user would; meant for a caller that ends right after, which hands
// the process to the system. Yields its process id or "<system message> (os error N)".
std::expected<long, std::string> spawn_successor(const std::string& program,
                                                 const std::vector<std::string>& arguments);

// Ends the process at once with the code; nothing is torn down. Where the system keeps fewer
// bits of the code than it has, a failure code never turns into success.
[[noreturn]] void exit_now(int code);

// Gives memory that the allocator holds but no longer uses back to the system.
void release_unused_memory();
// From now on, blocks of a megabyte and more come from the system on their own and go back to
// it when freed, so the buffers of large messages do not stay with the process. Called first
// thing, before any other thread exists.
void return_large_blocks_when_freed();

// The system's own folders of programs, searched after the executable's folder and before
// PATH for a bare program name: on Windows the system folder, then the Windows folder.
std::vector<std::string> system_program_folders();

// True for a regular file that the process may execute (links followed).
bool is_executable_file(const std::string& path);

// The process's environment as "NAME=value" entries.
std::vector<std::string> environment_entries();

// How the system compares two environment names: below, at or above zero, and zero for two
// names of one variable. Windows compares their upper-case forms and expects a new process's
// environment in that order. Elsewhere names are exact and the environment keeps the order it is
// given in: null.
using EnvironmentNameOrder = int (*)(std::string_view, std::string_view);
EnvironmentNameOrder environment_name_order();

// An owned descriptor (a handle on Windows); closed when the owner goes.
class OwnedHandle {
  public:
    OwnedHandle() = default;
    explicit OwnedHandle(std::intptr_t value) : value_(value) {}
    ~OwnedHandle() { reset(); }
    OwnedHandle(OwnedHandle&& other) noexcept : value_(other.release()) {}
    OwnedHandle& operator=(OwnedHandle&& other) noexcept {
        if (this != &other) {
            reset();
            value_ = other.release();
        }
        return *this;
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;

    bool valid() const { return value_ != invalid; }
    std::intptr_t get() const { return value_; }
    std::intptr_t release() {
        const std::intptr_t value = value_;
        value_ = invalid;
        return value;
    }
    void reset();

    static constexpr std::intptr_t invalid = -1;

  private:
    std::intptr_t value_ = invalid;
};

// A program the page started: three new pipes and nothing else of the shell's, in a process
// group of its own so that ending it reaches what it started in turn.
struct ChildLaunch {
    std::string program;  // a path; searching for it is the caller's work
    std::vector<std::string> arguments;
    std::optional<std::string> working_folder;  // nullopt: the current folder
    std::vector<std::string> environment;       // "NAME=value"; empty means none at all
};

struct SpawnedChild {
    long pid = 0;
    OwnedHandle input;    // writing end of the child's standard input
    OwnedHandle output;   // reading end of its standard output
    OwnedHandle errors;   // reading end of its standard error
    OwnedHandle process;  // refers to this process only, never to a later one with its id
};

// Yields the error text "<system message> (os error N)" when the child cannot be started.
std::expected<SpawnedChild, std::string> spawn_child(const ChildLaunch& launch);

// Reads what is there, up to the buffer's size; 0 at the end of the stream.
std::expected<std::size_t, std::string> read_some(const OwnedHandle& stream,
                                                  std::span<char> buffer);
// Writes every byte; a closed reader is a failure, never a signal.
std::expected<void, std::string> write_all(const OwnedHandle& stream, std::string_view bytes);

struct StreamContents {
    std::string output;
    std::string errors;
};
// Reads both streams to their end at once, so a child that fills one pipe never stalls.
std::expected<StreamContents, std::string> read_both_to_end(const OwnedHandle& output,
                                                            const OwnedHandle& errors);

// How a child ended: its exit code, or the signal that ended it.
struct ChildExit {
    std::optional<int> code;
    std::optional<int> signal;
};
// Waits for the child to end; it stays unreaped, so its id is not given to another process.
std::expected<ChildExit, std::string> wait_for_child(const OwnedHandle& process);
// Reaps a child that has ended.
void reap_child(const OwnedHandle& process);
// Ends the child and every process of its group (the programs it started) at once; a child that
// has already ended counts as success. Only for a child that is not reaped yet.
std::expected<void, std::string> kill_child(const OwnedHandle& process, long pid);

// Fills the buffer from the system's random source; false when it cannot be had.
bool random_bytes(std::span<std::uint8_t> buffer);

// unicode_library_available(): config/unicode_library.h.

// "<system message> (os error N)"
std::string os_error_text(int code);

// Reports the message on standard error and ends the process abnormally, without clean-up.
[[noreturn]] void fail_fast(std::string_view message);

}  // namespace zelvarion::os
