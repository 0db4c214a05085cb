// Every line the program writes to its console, as fixed text (UTF-8, without line feed).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zelvarion::console_lines {

inline constexpr std::string_view banner_top = "╔════════════════════════════════════════╗";
inline constexpr std::string_view banner_name = "║     Zelvarion v2.2.0                   ║";
inline constexpr std::string_view banner_tagline = "║     Professional Race Timing           ║";
inline constexpr std::string_view banner_bottom = "╚════════════════════════════════════════╝";

std::string checking_port(std::uint16_t port);
inline constexpr std::string_view server_already_running = "[KOVRA] ✓ Server läuft bereits!";
inline constexpr std::string_view server_not_running = "[KOVRA] Server läuft nicht - starte...";
std::string starting_server_with(std::string_view runtime);
std::string server_script(std::string_view quoted_script_path);
std::string server_started(long pid);
inline constexpr std::string_view waiting_for_connection =
    "[KOVRA] Server-Prozess gestartet, warte auf Verbindung...";
inline constexpr std::string_view server_ready = "[KOVRA] ✓ Server ist bereit!";
inline constexpr std::string_view server_not_answering =
    "[KOVRA] ⚠ Server antwortet nicht nach 10 Sekunden";
inline constexpr std::string_view trying_anyway = "[KOVRA] Versuche trotzdem zu starten...";
std::string start_failed(std::string_view message);
// What start_failed tells when the timing server could not be started: no script beside the
// program, or no program or process for it.
std::string script_not_found(std::string_view quoted_folder);
std::string launch_failed(std::string_view reason);
inline constexpr std::string_view starting_ui = "[KOVRA] Starte UI...";
// Standard error, when a window goes back to the start page because the timing server is gone.
std::string server_stopped_answering(int failed_checks);
std::string server_page_not_reached(std::string_view url, std::string_view description);
// Standard error, when the process that renders a window's pages ended.
std::string web_process_reloading(std::string_view window_label, std::string_view reason);
std::string web_process_unresponsive(std::string_view window_label);
std::string web_process_gave_up(std::string_view window_label, std::string_view reason,
                                int ends_in_a_minute);
// Why a window's web process ended, as the lines above and the fatal report say it.
inline constexpr std::string_view web_process_crashed = "abgestürzt";
inline constexpr std::string_view web_process_out_of_memory = "Speichergrenze erreicht";
inline constexpr std::string_view web_process_ended_by_shell = "beendet";
// The fatal report's description for a web view whose process ended before it showed a page.
std::string web_process_ended_before_a_page(std::string_view reason);
// Standard error, then the end: the fatal report of a start that cannot go on.
inline constexpr std::string_view fatal_start_prefix = "Fehler beim Starten der Anwendung: ";
inline constexpr std::string_view app_closed =
    "[KOVRA] App geschlossen - Server läuft weiter im Hintergrund";

}  // namespace zelvarion::console_lines
