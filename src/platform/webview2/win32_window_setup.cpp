#include "platform/webview2/win32_window_setup.h"

#include <dwmapi.h>

namespace zelvarion::webview::win32 {
namespace {

// DWMWA_USE_IMMERSIVE_DARK_MODE, which the build's Windows headers may not name yet.
constexpr DWORD DARK_FRAME_ATTRIBUTE = 20;

LONG physical(double logical, double scale) {
    return static_cast<LONG>(physical_pixels(logical, PixelKind::Logical, scale));
}

}  // namespace

double scale_of(HWND window) {
    const UINT dpi = ::GetDpiForWindow(window);
    return dpi == 0 ? 1.0 : dpi / 96.0;
}

SIZE outer_size(HWND window, LONG client_width, LONG client_height) {
    RECT frame{0, 0, client_width, client_height};
    const auto style = static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_STYLE));
    const auto extended = static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_EXSTYLE));
    ::AdjustWindowRectExForDpi(&frame, style, FALSE, extended, ::GetDpiForWindow(window));
    return {frame.right - frame.left, frame.bottom - frame.top};
}

WindowStyles window_styles(const config::WindowRecord& record) {
    WindowStyles styles;
    styles.style = frame_style(extras_of(record));
    if (record.always_on_top) styles.extended |= WS_EX_TOPMOST;
    return styles;
}

void place_window(HWND window, const config::WindowRecord& record) {
    const double scale = scale_of(window);
    const SIZE size =
        outer_size(window, physical(record.width, scale), physical(record.height, scale));
    RECT placed{};
    ::GetWindowRect(window, &placed);
    POINT origin{placed.left, placed.top};
    if (const auto position = config::initial_position(record)) {
        origin = {physical(position->x, scale), physical(position->y, scale)};
    }
    ::SetWindowPos(window, nullptr, origin.x, origin.y, size.cx, size.cy,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    if (!config::initial_position(record) && record.center) (void)center(window);
    if (!record.closable) apply_closable(window, false);
    // Where the system can do neither, the window is shown unprotected, as on X11.
    if (record.content_protected) (void)set_content_protected(window, true);
}

void show_window(HWND window, const config::WindowRecord& record, WindowExtras& extras) {
    if (record.fullscreen) set_fullscreen(window, extras, true);
    if (!record.visible) return;
    if (record.fullscreen) {
        ::ShowWindow(window, SW_SHOW);
    } else {
        ::ShowWindow(window, record.maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
    }
    // The taskbar adds a button for every window shown; only then can it be taken away.
    if (extras.skip_taskbar) (void)set_taskbar_button(window, false);
    ::UpdateWindow(window);
}

void set_frame_theme(HWND window, ThemeName theme) {
    const BOOL dark = theme == ThemeName::Dark ? TRUE : FALSE;
    ::DwmSetWindowAttribute(window, DARK_FRAME_ATTRIBUTE, &dark, sizeof(dark));
}

bool system_prefers_dark() {
    DWORD light = 1;
    DWORD size = sizeof(light);
    const LSTATUS read = ::RegGetValueW(
        HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
        L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
    return read == ERROR_SUCCESS && light == 0;
}

}  // namespace zelvarion::webview::win32
