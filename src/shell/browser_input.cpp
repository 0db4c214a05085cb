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

std::optional<webview::BrowserAction> BrowserInputs::take(const webview::BrowserInput& input) {
    if (input.key.empty()) {
        if (!input.control || input.alt || input.super || input.wheel == 0) return std::nullopt;
        // A touchpad turns by fractions: each whole notch is one step.
        wheel_ += input.wheel;
        const double notches = std::trunc(wheel_);
        wheel_ -= notches;
        for (double step = 0; step < std::abs(notches); ++step) {
            zoom_ = notches < 0 ? zoom_in(zoom_) : zoom_out(zoom_);
        }
        // A part of a notch is still the window's: the page never sees Ctrl+wheel.
        return zoom_to(zoom_);
    }
    const auto key = browser_key(input);
    if (!key) return std::nullopt;
    switch (*key) {
        case BrowserKey::ZoomIn:
            zoom_ = zoom_in(zoom_);
            return zoom_to(zoom_);
        case BrowserKey::ZoomOut:
            zoom_ = zoom_out(zoom_);
            return zoom_to(zoom_);
        case BrowserKey::ZoomReset:
            zoom_ = DEFAULT_ZOOM;
            return zoom_to(zoom_);
        case BrowserKey::Reload:
            return webview::BrowserAction{webview::BrowserAction::Kind::Reload};
        case BrowserKey::Print:
            return webview::BrowserAction{webview::BrowserAction::Kind::Print};
    }
    return std::nullopt;
}

}  // namespace zelvarion::shell
