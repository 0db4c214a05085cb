// The page's window operations carried out on a top-level Win32 window, on its thread, with the
// answers and error texts of the GTK backend.
#pragma once

#include <windows.h>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "config/window_record.h"
#include "platform/window_operations.h"

namespace zelvarion::webview::win32 {

struct IconDestroyer {
    void operator()(HICON icon) const { ::DestroyIcon(icon); }
};
using OwnedIcon = std::unique_ptr<std::remove_pointer_t<HICON>, IconDestroyer>;

// What the window's styles cannot say back (a frameless window has no resizable frame to show,
// a full-screen one none at all), and what the window procedure needs from the operations.
struct WindowExtras {
    std::optional<ThemeName> theme;  // nullopt follows the system
    bool decorated = true;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool skip_taskbar = false;
    // The client area's limits in logical pixels, so that they follow the window's DPI.
    std::optional<config::LogicalSize> min_size;
    std::optional<config::LogicalSize> max_size;
    // Set while full screen: the placement to return to.
    std::optional<WINDOWPLACEMENT> before_fullscreen;
    bool cursor_hidden = false;
    // The page's cursor over the client area; a null cursor is none at all. nullopt: the class's.
    std::optional<HCURSOR> cursor;
    std::string cursor_name;            // the same cursor by its CSS name; empty: the page chooses
    bool layered_for_ignoring = false;  // WS_EX_LAYERED was added only to let the cursor through
    // The window holds these only by handle; they go when replaced or with the window's extras.
    OwnedIcon big_icon;
    OwnedIcon small_icon;
};

WindowExtras extras_of(const config::WindowRecord& record);

// The WS_ styles of the frame the extras describe (the popup while full screen).
DWORD frame_style(const WindowExtras& extras);

// What an operation needs of the shell around the window.
struct OperationPorts {
    std::function<void()> close;  // destroys the window without asking, after the answer
    std::function<void()> print;  // the page's print dialog
    // The web view's own window covers the client area and sets the cursor over it from the
    // page's styles: the page is to show the cursor the extras now name.
    std::function<void()> cursor_changed;
};

std::expected<WindowAnswer, std::string> carry_out_operation(HWND window, WindowExtras& extras,
                                                             const WindowOperation& operation,
                                                             const OperationPorts& ports);

// The size limits for WM_GETMINMAXINFO, as outer sizes at the window's current DPI.
void apply_size_limits(HWND window, const WindowExtras& extras, MINMAXINFO& limits);

// For WM_SETCURSOR: true when the cursor over the client area was set from the extras (hidden,
// or the page's), false when the default handling should choose.
bool set_window_cursor(const WindowExtras& extras, LPARAM hit_and_message);

// The CSS cursor the page is to show over all of it: "none" while hidden, else the one named;
// nullopt leaves it to the page.
std::optional<std::string> page_cursor(const WindowExtras& extras);

// Full screen over the window's monitor, remembering its placement, or back to that placement.
void set_fullscreen(HWND window, WindowExtras& extras, bool fullscreen);

// Close in the system menu greyed or not; the close box follows it.
void apply_closable(HWND window, bool closable);

// Left out of screen captures (blacked out where the system cannot leave it out), or not.
std::expected<void, std::string> set_content_protected(HWND window, bool protect);

// In the middle of the work area of the window's monitor.
std::expected<void, std::string> center(HWND window);

// Removes or restores the window's taskbar button (shown windows only: showing adds it anew).
std::expected<void, std::string> set_taskbar_button(HWND window, bool shown);

}  // namespace zelvarion::webview::win32
