#include "shell/web_process_watch.h"

#include "console/console_lines.h"

namespace zelvarion::shell {
namespace {

std::string_view reason_text(webview::WebProcessEnd why) {
    switch (why) {
        case webview::WebProcessEnd::OutOfMemory:
            return console_lines::web_process_out_of_memory;
        case webview::WebProcessEnd::EndedByShell:
            return console_lines::web_process_ended_by_shell;
        case webview::WebProcessEnd::Crashed:
        case webview::WebProcessEnd::BrowserLost:
            break;
    }
    return console_lines::web_process_crashed;
}

}  // namespace

void WebProcessWatch::page_committed(WebProcessRecord& seen) {
    seen.showed_a_page = true;
    seen.unresponsive_said = false;
}

void WebProcessWatch::web_process_unresponsive(WebProcessRecord& seen, std::string_view label) {
    if (seen.unresponsive_said) return;
    seen.unresponsive_said = true;
    ports_.write_stderr_line(console_lines::web_process_unresponsive(label));
}

void WebProcessWatch::web_process_ended(WebProcessRecord& seen, webview::WindowId window,
                                        std::string_view label, webview::WebProcessEnd why) {
    if (!seen.showed_a_page) {
        ports_.fatal(console_lines::web_process_ended_before_a_page(reason_text(why)));
        return;
    }
    const auto now = ports_.now();
    while (!seen.recent_ends.empty() && now - seen.recent_ends.front() > RELOAD_WINDOW) {
        seen.recent_ends.pop_front();
    }
    seen.recent_ends.push_back(now);
    if (static_cast<int>(seen.recent_ends.size()) > MAX_RELOADS_IN_A_ROW) {
        ports_.write_stderr_line(
            console_lines::web_process_gave_up(label, reason_text(why), MAX_RELOADS_IN_A_ROW + 1));
        return;
    }
    ports_.write_stderr_line(console_lines::web_process_reloading(label, reason_text(why)));
    // A new web view made after a lost browser process shows nothing yet: reloading it would
    // reload an empty page, so the shell loads the window's page into it instead.
    if (why != webview::WebProcessEnd::BrowserLost) ports_.reload(window);
}

}  // namespace zelvarion::shell
