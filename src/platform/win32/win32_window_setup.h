// A top-level window made from its record: the styles the record asks for, its size and place
// in the window's own DPI, the limits of its size, and the frame's theme.
#pragma once

#include <windows.h>

#include <optional>

#include "config/window_record.h"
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
// hidden.
void show_window(HWND window, const config::WindowRecord& record);

// The record's size limits (logical pixels) for WM_GETMINMAXINFO, in the window's DPI.
void apply_size_limits(HWND window, const config::WindowRecord& record, MINMAXINFO& limits);

// A dark or light frame, as the window's theme says.
void set_frame_theme(HWND window, ThemeName theme);

// The system's choice for programs: dark or light.
bool system_prefers_dark();

double scale_of(HWND window);

}  // namespace zelvarion::webview::win32
