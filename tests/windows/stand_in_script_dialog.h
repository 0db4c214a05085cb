// The runtime's own dialog for a page's alert, confirm, prompt or beforeunload, when Chromium
// plays the engine and the web view's default script dialogs are on: a window of the web view's
// top-level window with the page's text (and a text field for prompt), OK as the default button
// (Enter) and Cancel (Escape). The page waits in Chromium until it is answered; the program's
// windows and its message loop go on meanwhile, so the host's window is not disabled.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

namespace stand_in {

struct ScriptDialogAnswer {
    bool accepted = false;
    std::optional<std::wstring> text;  // prompt only: what the field held when accepted
};

// kind: the DevTools dialog type ("alert", "confirm", "prompt", "beforeunload"). answered runs
// once, on the calling thread, when the user answered or the owner went.
void show_script_dialog(HWND owner, const std::wstring& title, const std::string& kind,
                        const std::wstring& message, const std::wstring& default_text,
                        std::function<void(const ScriptDialogAnswer&)> answered);

}  // namespace stand_in
