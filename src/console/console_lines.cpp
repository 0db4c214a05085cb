#include "console/console_lines.h"

namespace zelvarion::console_lines {

std::string checking_port(std::uint16_t port) {
    return "[KOVRA] Prüfe Server-Status auf Port " + std::to_string(port) + "...";
}

std::string starting_server_with(std::string_view runtime) {
    return "[KOVRA] Starte Server mit: " + std::string(runtime);
}

std::string server_script(std::string_view quoted_script_path) {
    return "[KOVRA] Server-Script: " + std::string(quoted_script_path);
}

std::string server_started(long pid) {
    return "[KOVRA] Server gestartet (PID: " + std::to_string(pid) + ")";
}

std::string start_failed(std::string_view message) {
    return "[KOVRA] ✗ Fehler: " + std::string(message);
}

}  // namespace zelvarion::console_lines
