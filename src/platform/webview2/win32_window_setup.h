// A top-level window made from its record: the styles the record asks for, its size and place
// in the window's own DPI, and the frame's theme.
#pragma once

#include <windows.h>

#include <optional>

#include "config/window_record.h"
#include "platform/webview2/win32_window_operations.h"
#include "platform/window_theme.h"

namespace zelvarion::webview::win32 {

struct WindowStyles {
    DWORD style = 0;
    DWORD extended = 0;
};

WindowStyles window_styles(const config::WindowRecord& record);

// Size, place and the record's states that need the window made: called once, before showing.
void place_window(HWND window, const config::WindowRecord& record);

// Shows the window as the record asks: maximized, full screen or normal; a hidden window stays
// hidden (full screen is still entered, for when it is shown).
void show_window(HWND window, const config::WindowRecord& record, WindowExtras& extras);

// A dark or light frame, as the window's theme says.
void set_frame_theme(HWND window, ThemeName theme);

// The system's choice for programs: dark or light.
bool system_prefers_dark();

double scale_of(HWND window);

// The outer size of the window, with its current styles and DPI, around a client area of the
// given size (physical pixels both).
SIZE outer_size(HWND window, LONG client_width, LONG client_height);

}  // namespace zelvarion::webview::win32
