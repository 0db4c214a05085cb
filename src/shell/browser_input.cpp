#include "shell/browser_input.h"

#include <cmath>

#include "shell/browser_keys.h"
#include "shell/zoom_steps.h"

namespace zelvarion::shell {
namespace {

webview::BrowserAction zoom_to(double zoom) {
    return {webview::BrowserAction::Kind::SetZoom, zoom};
}

}  // namespace

std::optional<webview::BrowserAction> BrowserInputs::take(webview::WindowId window,
                                                          const webview::BrowserInput& input) {
    const std::lock_guard lock(mutex_);
    WindowState& state = windows_[window];
    if (input.key.empty()) {
        if (!input.control || input.alt || input.super || input.wheel == 0) return std::nullopt;
        // A touchpad turns by fractions: each whole notch is one step.
        state.wheel += input.wheel;
        const double notches = std::trunc(state.wheel);
        state.wheel -= notches;
        for (double step = 0; step < std::abs(notches); ++step) {
            state.zoom = notches < 0 ? zoom_in(state.zoom) : zoom_out(state.zoom);
        }
        // A part of a notch is still the window's: the page never sees Ctrl+wheel.
        return zoom_to(state.zoom);
    }
    const auto key = browser_key(input);
    if (!key) return std::nullopt;
    switch (*key) {
        case BrowserKey::ZoomIn:
            state.zoom = zoom_in(state.zoom);
            return zoom_to(state.zoom);
        case BrowserKey::ZoomOut:
            state.zoom = zoom_out(state.zoom);
            return zoom_to(state.zoom);
        case BrowserKey::ZoomReset:
            state.zoom = DEFAULT_ZOOM;
            return zoom_to(state.zoom);
        case BrowserKey::Reload:
            return webview::BrowserAction{webview::BrowserAction::Kind::Reload};
        case BrowserKey::Print:
            return webview::BrowserAction{webview::BrowserAction::Kind::Print};
    }
    return std::nullopt;
}

void BrowserInputs::window_destroyed(webview::WindowId window) {
    const std::lock_guard lock(mutex_);
    windows_.erase(window);
}

}  // namespace zelvarion::shell
