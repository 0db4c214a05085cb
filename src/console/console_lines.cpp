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

std::string server_stopped_answering(int failed_checks) {
    return "[KOVRA] ⚠ Server antwortet nicht mehr (" + std::to_string(failed_checks) +
           " Prüfungen ohne Antwort) - zurück zur Startseite";
}

std::string server_page_not_reached(std::string_view url, std::string_view description) {
    return "[KOVRA] ⚠ Server-Seite " + std::string(url) + " nicht erreichbar (" +
           std::string(description) + ") - zurück zur Startseite";
}

}  // namespace zelvarion::console_lines
