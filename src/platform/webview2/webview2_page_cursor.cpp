// The cursor the shell names for a window's page, shown through the page's own styles: the
// runtime's window, a child of another process, never passes WM_SETCURSOR on to the parent.
#include <optional>
#include <string>

#include "platform/webview2/webview2_view_state.h"

namespace zelvarion::webview::win32 {
namespace {

// The cursor over the page is the one its styles name: a style of the shell's, last in the
// document and important, names it for every element, or goes where the page chooses again.
std::string page_cursor_script(const std::optional<std::string>& cursor) {
    std::string script =
        "(() => { const id = 'zelvarion-page-cursor'; const apply = () => {"
        " document.getElementById(id)?.remove();";
    // Only names made of letters and hyphens, as every CSS cursor keyword is.
    if (cursor && !cursor->empty() &&
        cursor->find_first_not_of("abcdefghijklmnopqrstuvwxyz-") == std::string::npos) {
        script +=
            " const style = document.createElement('style'); style.id = id;"
            " style.textContent = 'html, html * { cursor: " +
            *cursor +
            " !important; }';"
            " document.documentElement.appendChild(style);";
    }
    script +=
        " }; if (document.documentElement) apply();"
        " else document.addEventListener('DOMContentLoaded', apply, { once: true }); })();";
    return script;
}

}  // namespace

void show_page_cursor(WebView2View::State& state) {
    if (state.page_cursor)
        run_script(state.view.get(), page_cursor_script(state.page_cursor), [](bool) {});
}

}  // namespace zelvarion::webview::win32
