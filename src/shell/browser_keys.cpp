#include "shell/browser_keys.h"

#include <array>
#include <string_view>

namespace zelvarion::shell {
namespace {

enum class Shift { Off, Any };

struct KeyRow {
    std::string_view key;  // a letter in lower case matches both cases
    bool control;
    Shift shift;
    BrowserKey action;
};

// Ctrl+plus is Ctrl+Shift+= on many layouts and its own key on others (German); the keypad
// types the same characters. F5 and Ctrl+R reload, with Shift too (a full reload elsewhere).
constexpr std::array KEYS{
    KeyRow{"+", true, Shift::Any, BrowserKey::ZoomIn},
    KeyRow{"=", true, Shift::Any, BrowserKey::ZoomIn},
    KeyRow{"-", true, Shift::Any, BrowserKey::ZoomOut},
    KeyRow{"_", true, Shift::Any, BrowserKey::ZoomOut},
    KeyRow{"0", true, Shift::Off, BrowserKey::ZoomReset},
    KeyRow{"F5", false, Shift::Any, BrowserKey::Reload},
    KeyRow{"F5", true, Shift::Any, BrowserKey::Reload},
    KeyRow{"r", true, Shift::Any, BrowserKey::Reload},
    KeyRow{"p", true, Shift::Any, BrowserKey::Print},
};

bool same_key(std::string_view row, std::string_view key) {
    if (row.size() == 1 && key.size() == 1 && row[0] >= 'a' && row[0] <= 'z') {
        return key[0] == row[0] || key[0] == row[0] - 'a' + 'A';
    }
    return row == key;
}

}  // namespace

std::optional<BrowserKey> browser_key(const webview::BrowserInput& input) {
    if (input.key.empty() || input.alt || input.super) return std::nullopt;
    for (const KeyRow& row : KEYS) {
        if (row.control == input.control && (row.shift == Shift::Any || !input.shift) &&
            same_key(row.key, input.key)) {
            return row.action;
        }
    }
    return std::nullopt;
}

}  // namespace zelvarion::shell
