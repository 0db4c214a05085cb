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

std::string script_not_found(std::string_view quoted_folder) {
    return "server.js nicht gefunden in " + std::string(quoted_folder);
}

std::string launch_failed(std::string_view reason) {
    return "Fehler beim Starten: " + std::string(reason);
}

std::string server_stopped_answering(int failed_checks) {
    return "[KOVRA] ⚠ Server antwortet nicht mehr (" + std::to_string(failed_checks) +
           " Prüfungen ohne Antwort) - zurück zur Startseite";
}

std::string server_page_not_reached(std::string_view url, std::string_view description) {
    return "[KOVRA] ⚠ Server-Seite " + std::string(url) + " nicht erreichbar (" +
           std::string(description) + ") - zurück zur Startseite";
}

std::string web_process_reloading(std::string_view window_label, std::string_view reason) {
    return "[KOVRA] ⚠ Web-Prozess des Fensters `" + std::string(window_label) + "` " +
           std::string(reason) + " - Seite wird neu geladen";
}

std::string web_process_unresponsive(std::string_view window_label) {
    return "[KOVRA] ⚠ Web-Prozess des Fensters `" + std::string(window_label) +
           "` antwortet nicht - Seite bleibt geladen";
}

std::string web_process_gave_up(std::string_view window_label, std::string_view reason,
                                int ends_in_a_minute) {
    return "[KOVRA] ✗ Web-Prozess des Fensters `" + std::string(window_label) + "` " +
           std::string(reason) + ", zum " + std::to_string(ends_in_a_minute) +
           ". Mal in einer Minute - Seite wird nicht mehr neu geladen";
}

std::string web_process_ended_before_a_page(std::string_view reason) {
    return "Web-Prozess endete, bevor er eine Seite zeigte (" + std::string(reason) + ")";
}

}  // namespace zelvarion::console_lines
