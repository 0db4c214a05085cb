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
    }
    return {"kovra://menu", nullptr};
}

}  // namespace zelvarion::shell
