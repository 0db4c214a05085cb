// The browser keys of the window: which key, with which modifiers, zooms, reloads or prints the
// page, as browsers have them on Linux and Windows.
#pragma once

#include <optional>

#include "platform/webview.h"

namespace zelvarion::shell {

enum class BrowserKey { ZoomIn, ZoomOut, ZoomReset, Reload, Print };

// The browser key a key press is, or nullopt; the wheel is no key.
std::optional<BrowserKey> browser_key(const webview::BrowserInput& input);

}  // namespace zelvarion::shell
