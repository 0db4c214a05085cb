#include "shell/window_events.h"

namespace zelvarion::shell {

PageEvent page_event_for(const webview::WindowEvent& event) {
    using Kind = webview::WindowEventKind;
    switch (event.kind) {
        case Kind::CloseRequested:
            return {"kovra://close-requested", nullptr};
        case Kind::Destroyed:
            return {"kovra://destroyed", nullptr};
        case Kind::Resized:
            return {"kovra://resize", {{"width", event.width}, {"height", event.height}}};
        case Kind::Moved:
            return {"kovra://move", {{"x", event.x}, {"y", event.y}}};
        case Kind::Focused:
            return {"kovra://focus", nullptr};
        case Kind::Blurred:
            return {"kovra://blur", nullptr};
        case Kind::ThemeChanged:
            return {"kovra://theme-changed", event.dark ? "dark" : "light"};
        case Kind::FileDropped:
            return {"kovra://file-drop", event.paths};
        case Kind::FileDropHovered:
            return {"kovra://file-drop-hover", event.paths};
        case Kind::FileDropCancelled:
            return {"kovra://file-drop-cancelled", nullptr};
        case Kind::ScaleChanged:
            return {"kovra://scale-change",
                    {{"scaleFactor", event.scale},
                     {"size", {{"width", event.width}, {"height", event.height}}}}};
    }
    return {"kovra://menu", nullptr};
}

bool WindowGeometry::changes_anything(const webview::WindowEvent& event) {
    using Kind = webview::WindowEventKind;
    switch (event.kind) {
        case Kind::Resized: {
            const std::pair size{event.width, event.height};
            if (size_ == size) return false;
            size_ = size;
            return true;
        }
        case Kind::Moved: {
            const std::pair position{event.x, event.y};
            if (position_ == position) return false;
            position_ = position;
            return true;
        }
        case Kind::ScaleChanged:
            // The size in physical pixels changes with the scale.
            size_ = std::pair{event.width, event.height};
            return true;
        default:
            return true;
    }
}

}  // namespace zelvarion::shell
