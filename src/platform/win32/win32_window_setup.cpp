#include "platform/win32/win32_window_setup.h"

#include <dwmapi.h>

#include <cmath>

namespace zelvarion::webview::win32 {
namespace {

// DWMWA_USE_IMMERSIVE_DARK_MODE, which the build's Windows headers may not name yet.
constexpr DWORD DARK_FRAME_ATTRIBUTE = 20;
// WDA_EXCLUDEFROMCAPTURE (Windows 10 2004 and later): the window is left out of captures.
constexpr DWORD EXCLUDE_FROM_CAPTURE = 0x11;

int physical(double logical, double scale) {
    return static_cast<int>(std::lround(logical * scale));
}

// The outer size of a window whose client area is the record's size.
SIZE outer_size(HWND window, double width, double height) {
    const double scale = scale_of(window);
    RECT frame{0, 0, physical(width, scale), physical(height, scale)};
    const auto style = static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_STYLE));
    const auto extended = static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_EXSTYLE));
    ::AdjustWindowRectExForDpi(&frame, style, FALSE, extended, ::GetDpiForWindow(window));
    return {frame.right - frame.left, frame.bottom - frame.top};
}

RECT monitor_area(HWND window, bool work_area) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    ::GetMonitorInfoW(::MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor);
    return work_area ? monitor.rcWork : monitor.rcMonitor;
}

}  // namespace

double scale_of(HWND window) {
    const UINT dpi = ::GetDpiForWindow(window);
    return dpi == 0 ? 1.0 : dpi / 96.0;
}

WindowStyles window_styles(const config::WindowRecord& record) {
    WindowStyles styles;
    styles.style = record.decorations ? WS_OVERLAPPEDWINDOW : WS_POPUP | WS_SYSMENU;
    if (!record.resizable) styles.style &= ~static_cast<DWORD>(WS_THICKFRAME);
    if (!record.maximizable) styles.style &= ~static_cast<DWORD>(WS_MAXIMIZEBOX);
    if (!record.minimizable) styles.style &= ~static_cast<DWORD>(WS_MINIMIZEBOX);
    if (record.always_on_top) styles.extended |= WS_EX_TOPMOST;
    // A tool window has no taskbar button.
    if (record.skip_taskbar) styles.extended |= WS_EX_TOOLWINDOW;
    return styles;
}

void place_window(HWND window, const config::WindowRecord& record) {
    const SIZE size = outer_size(window, record.width, record.height);
    const double scale = scale_of(window);
    RECT placed{};
    ::GetWindowRect(window, &placed);
    POINT origin{placed.left, placed.top};
    if (const auto position = config::initial_position(record)) {
        origin = {physical(position->x, scale), physical(position->y, scale)};
    } else if (record.center) {
        const RECT work = monitor_area(window, true);
        origin = {work.left + (work.right - work.left - size.cx) / 2,
                  work.top + (work.bottom - work.top - size.cy) / 2};
    }
    ::SetWindowPos(window, nullptr, origin.x, origin.y, size.cx, size.cy,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    if (!record.closable) {
        ::EnableMenuItem(::GetSystemMenu(window, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
    }
    if (record.content_protected && !::SetWindowDisplayAffinity(window, EXCLUDE_FROM_CAPTURE)) {
        // Older systems can only black the window out in captures.
        ::SetWindowDisplayAffinity(window, WDA_MONITOR);
    }
}

void show_window(HWND window, const config::WindowRecord& record) {
    if (!record.visible) return;
    if (record.fullscreen) {
        const RECT screen = monitor_area(window, false);
        ::SetWindowLongPtrW(window, GWL_STYLE, WS_POPUP | WS_SYSMENU);
        ::SetWindowPos(window, nullptr, screen.left, screen.top, screen.right - screen.left,
                       screen.bottom - screen.top, SWP_NOZORDER | SWP_FRAMECHANGED);
        ::ShowWindow(window, SW_SHOW);
    } else {
        ::ShowWindow(window, record.maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
    }
    ::UpdateWindow(window);
}

void apply_size_limits(HWND window, const config::WindowRecord& record, MINMAXINFO& limits) {
    if (const auto minimum = config::minimum_size(record)) {
        const SIZE size = outer_size(window, minimum->width, minimum->height);
        limits.ptMinTrackSize = {size.cx, size.cy};
    }
    if (const auto maximum = config::maximum_size(record)) {
        const SIZE size = outer_size(window, maximum->width, maximum->height);
        limits.ptMaxTrackSize = {size.cx, size.cy};
        limits.ptMaxSize = {size.cx, size.cy};
    }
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
