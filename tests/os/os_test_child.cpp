// The child that the tests of the operating-system layer start, on every platform; what it does
// is its first argument's choice. The standard library and the layer's own ending, so it builds
// wherever they run.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/os.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// Starts this program again in mode "sleep" the plain way a program starts another, nothing of
// the shell's own starting; its process id, or 0.
long start_sleeping_copy(const char* self) {
#ifdef _WIN32
    (void)self;
    wchar_t path[MAX_PATH];
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring line = L"\"" + std::wstring(path) + L"\" sleep";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(path, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                          nullptr, &startup, &started)) {
        return 0;
    }
    ::CloseHandle(started.hThread);
    ::CloseHandle(started.hProcess);
    return static_cast<long>(started.dwProcessId);
#else
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl(self, self, "sleep", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return child > 0 ? static_cast<long>(child) : 0;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "";
    if (std::strcmp(mode, "echo") == 0) {
        // Standard input to standard output, a word on standard error, then exit code 3.
        char buffer[4096];
        std::size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) {
            std::fwrite(buffer, 1, got, stdout);
        }
        std::fputs("err", stderr);
        return 3;
    }
    if (std::strcmp(mode, "program-args") == 0) {
        // The arguments as the layer reads them for the program, each ended by a NUL.
        for (const std::string& argument : zelvarion::os::program_arguments(argc, argv))
            std::fwrite(argument.c_str(), 1, argument.size() + 1, stdout);
        return 0;
    }
    if (std::strcmp(mode, "args") == 0) {
        // Each further argument as it arrived, each ended by a NUL.
        for (int at = 2; at < argc; ++at)
            std::fwrite(argv[at], 1, std::strlen(argv[at]) + 1, stdout);
        return 0;
    }
    if (std::strcmp(mode, "env") == 0 && argc > 2) {
        const char* value = std::getenv(argv[2]);
        std::fputs(value != nullptr ? value : "<unset>", stdout);
        return 0;
    }
    if (std::strcmp(mode, "environment") == 0) {
        // Its whole environment as the system gives it, an entry a line, in the system's order.
        for (const std::string& entry : zelvarion::os::environment_entries())
            std::printf("%s\n", entry.c_str());
        return 0;
    }
    if (std::strcmp(mode, "cwd") == 0) {
        std::fputs(std::filesystem::current_path().string().c_str(), stdout);
        return 0;
    }
    if (std::strcmp(mode, "exit") == 0 && argc > 2) {
        // Ends through the layer with the code given, as the shell ends itself.
        zelvarion::os::exit_now(std::atoi(argv[2]));
    }
    if (std::strcmp(mode, "family") == 0) {
        // Starts a program of its own, says its id on a line, and sleeps.
        std::printf("%ld\n", start_sleeping_copy(argv[0]));
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::seconds(60));
        return 0;
    }
#ifdef _WIN32
    if (std::strcmp(mode, "console-window") == 0) {
        // Whether the console this program was given shows a window: "none" without one.
        const HWND window = ::GetConsoleWindow();
        std::fputs(window == nullptr           ? "none"
                   : ::IsWindowVisible(window) ? "shown"
                                               : "hidden",
                   stdout);
        return 0;
    }
#endif
    if (std::strcmp(mode, "sleep") == 0) {
        std::this_thread::sleep_for(std::chrono::seconds(60));
        return 0;
    }
    return 100;
}
