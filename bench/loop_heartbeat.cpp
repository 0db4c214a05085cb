// A heartbeat of the shell's event loop, for bench/download_rate.py: preloaded (LD_PRELOAD) into
// the program, it adds a GLib timeout every 2 ms to the default main context, which GTK's loop
// runs, and appends each beat's time (CLOCK_MONOTONIC, ns, the bench's own clock) to the file
// named by ZELVARION_BENCH_HEARTBEAT. A gap between two beats is time the loop was held. Only the
// process whose program is ZELVARION_BENCH_HEARTBEAT_PROGRAM beats; the engine's child processes
// inherit the preload and stay silent.
#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

int beats_file = -1;

gboolean beat(gpointer) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    char line[32];
    const int length =
        std::snprintf(line, sizeof line, "%lld\n", now.tv_sec * 1'000'000'000LL + now.tv_nsec);
    if (length > 0 && write(beats_file, line, static_cast<size_t>(length)) < 0)
        return G_SOURCE_REMOVE;
    return G_SOURCE_CONTINUE;
}

__attribute__((constructor)) void start_beating() {
    const char* path = std::getenv("ZELVARION_BENCH_HEARTBEAT");
    const char* program = std::getenv("ZELVARION_BENCH_HEARTBEAT_PROGRAM");
    if (path == nullptr || program == nullptr) return;
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return;
    self[length] = '\0';
    const char* name = std::strrchr(self, '/');
    if (std::strcmp(name != nullptr ? name + 1 : self, program) != 0) return;
    beats_file = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (beats_file >= 0) g_timeout_add(2, beat, nullptr);
}

}  // namespace
