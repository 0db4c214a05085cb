#include "stand_in_view_window.h"

#include <array>
#include <utility>

#include "stand_in_json.h"
#include "stand_in_window_class.h"

namespace stand_in {

namespace {

const wchar_t* const class_name = L"StandInWebView2View";

// The keys that make no character, with the DOM's key and code names.
struct NamedKey {
    WPARAM virtual_key;
    const char* key;
    const char* code;
};

constexpr std::array<NamedKey, 11> named_keys{{
    {VK_RETURN, "Enter", "Enter"},
    {VK_BACK, "Backspace", "Backspace"},
    {VK_TAB, "Tab", "Tab"},
    {VK_ESCAPE, "Escape", "Escape"},
    {VK_DELETE, "Delete", "Delete"},
    {VK_LEFT, "ArrowLeft", "ArrowLeft"},
    {VK_UP, "ArrowUp", "ArrowUp"},
    {VK_RIGHT, "ArrowRight", "ArrowRight"},
    {VK_DOWN, "ArrowDown", "ArrowDown"},
    {VK_HOME, "Home", "Home"},
    {VK_END, "End", "End"},
}};

POINT point_of(LPARAM lparam) {
    return {static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
}

const char* held_button(WPARAM keys) {
    if (keys & MK_LBUTTON) return "left";
    if (keys & MK_RBUTTON) return "right";
    if (keys & MK_MBUTTON) return "middle";
    return "none";
}

}  // namespace

ViewWindow::ViewWindow(HWND parent, const RECT& bounds, int view, Send send)
    : view_(view), send_(std::move(send)) {
    static const bool registered =
        register_window_class(class_name, procedure, ::LoadCursorW(nullptr, IDC_ARROW));
    if (!registered) return;
    window_ =
        ::CreateWindowExW(0, class_name, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, bounds.left,
                          bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top,
                          parent, nullptr, stand_in_module(), this);
    if (window_ != nullptr) {
        ::SetWindowPos(window_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
}

ViewWindow::~ViewWindow() {
    if (window_ != nullptr) {
        ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        ::DestroyWindow(window_);
    }
}

void ViewWindow::place(const RECT& bounds) {
    if (window_ == nullptr) return;
    ::SetWindowPos(window_, nullptr, bounds.left, bounds.top, bounds.right - bounds.left,
                   bounds.bottom - bounds.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

void ViewWindow::show(bool visible) {
    if (window_ != nullptr) ::ShowWindow(window_, visible ? SW_SHOWNA : SW_HIDE);
}

void ViewWindow::focus() {
    if (window_ != nullptr) ::SetFocus(window_);
}

void ViewWindow::show_frame(int width, int height, std::string pixels) {
    if (width <= 0 || height <= 0 ||
        pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
        return;
    }
    frame_width_ = width;
    frame_height_ = height;
    frame_ = std::move(pixels);
    if (window_ != nullptr) ::InvalidateRect(window_, nullptr, FALSE);
}

LRESULT CALLBACK ViewWindow::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        auto* made = static_cast<ViewWindow*>(creation->lpCreateParams);
        made->window_ = window;  // its messages come before CreateWindowExW returns
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(made));
    }
    auto* self = reinterpret_cast<ViewWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) return ::DefWindowProcW(window, message, wparam, lparam);
    if (message == WM_NCDESTROY) {
        // Gone with its parent, before the controller let it go.
        self->window_ = nullptr;
        return ::DefWindowProcW(window, message, wparam, lparam);
    }
    return self->handle_message(message, wparam, lparam);
}

LRESULT ViewWindow::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_ERASEBKGND:
            return 1;  // WM_PAINT covers every pixel
        case WM_PAINT:
            paint();
            return 0;
        case WM_GETDLGCODE:
            return DLGC_WANTALLKEYS | DLGC_WANTCHARS | DLGC_WANTARROWS | DLGC_WANTTAB;
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
            ::SetFocus(window_);
            ::SetCapture(window_);
            mouse("mousePressed",
                  message == WM_LBUTTONDOWN   ? "left"
                  : message == WM_RBUTTONDOWN ? "right"
                                              : "middle",
                  point_of(lparam), 1);
            return 0;
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_MBUTTONUP:
            mouse("mouseReleased",
                  message == WM_LBUTTONUP   ? "left"
                  : message == WM_RBUTTONUP ? "right"
                                            : "middle",
                  point_of(lparam), 1);
            if ((wparam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) == 0) ::ReleaseCapture();
            return 0;
        case WM_MOUSEMOVE: {
            const POINT at = point_of(lparam);
            // Windows repeats a move where the pointer stands still.
            if (at.x == last_move_.x && at.y == last_move_.y) return 0;
            last_move_ = at;
            mouse("mouseMoved", held_button(wparam), at, 0);
            return 0;
        }
        case WM_MOUSEWHEEL:
        case WM_MOUSEHWHEEL: {
            // The wheel's point is on the screen; a turn away from the user scrolls up.
            POINT at = point_of(lparam);
            ::ScreenToClient(window_, &at);
            const int turned = GET_WHEEL_DELTA_WPARAM(wparam);
            if (message == WM_MOUSEWHEEL) {
                mouse("mouseWheel", "none", at, 0, 0, -turned);
            } else {
                mouse("mouseWheel", "none", at, 0, turned, 0);
            }
            return 0;
        }
        case WM_KEYDOWN:
            if (key("keyDown", wparam)) return 0;
            break;
        case WM_KEYUP:
            if (key("keyUp", wparam)) return 0;
            break;
        case WM_CHAR:
            character(static_cast<wchar_t>(wparam));
            return 0;
        default:
            break;
    }
    return ::DefWindowProcW(window_, message, wparam, lparam);
}

void ViewWindow::paint() {
    PAINTSTRUCT painting{};
    HDC device = ::BeginPaint(window_, &painting);
    RECT area{};
    ::GetClientRect(window_, &area);
    if (!frame_.empty()) {
        BITMAPINFO picture{};
        picture.bmiHeader.biSize = sizeof picture.bmiHeader;
        picture.bmiHeader.biWidth = frame_width_;
        picture.bmiHeader.biHeight = -frame_height_;  // rows top-down
        picture.bmiHeader.biPlanes = 1;
        picture.bmiHeader.biBitCount = 32;
        picture.bmiHeader.biCompression = BI_RGB;
        ::SetDIBitsToDevice(
            device, 0, 0, static_cast<DWORD>(frame_width_), static_cast<DWORD>(frame_height_), 0, 0,
            0, static_cast<UINT>(frame_height_), frame_.data(), &picture, DIB_RGB_COLORS);
        // Only the rest is white: a picture of the old size while the window changes size.
        ::ExcludeClipRect(device, 0, 0, frame_width_, frame_height_);
    }
    ::FillRect(device, &area, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    ::EndPaint(window_, &painting);
}

void ViewWindow::mouse(const char* type, const char* button, POINT at, int clicks, int dx, int dy) {
    send_(JsonWriter()
              .add("op", "mouse")
              .add("view", view_)
              .add("type", type)
              .add("x", static_cast<int>(at.x))
              .add("y", static_cast<int>(at.y))
              .add("button", button)
              .add("clickCount", clicks)
              .add("deltaX", dx)
              .add("deltaY", dy)
              .text());
}

// Enter goes as the key alone: the driver gives its keyDown the text "\r" Chromium expects.
bool ViewWindow::key(const char* type, WPARAM virtual_key) {
    for (const NamedKey& named : named_keys) {
        if (named.virtual_key != virtual_key) continue;
        send_(JsonWriter()
                  .add("op", "key")
                  .add("view", view_)
                  .add("type", type)
                  .add("key", named.key)
                  .add("code", named.code)
                  .add("windowsVirtualKeyCode", static_cast<int>(virtual_key))
                  .text());
        return true;
    }
    return false;
}

// Characters typed, a pair of surrogates as one; the control characters Enter, Backspace, Tab
// and Escape make are their keys' business.
void ViewWindow::character(wchar_t unit) {
    std::wstring text;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        high_surrogate_ = unit;
        return;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
        if (high_surrogate_ == 0) return;
        text = {high_surrogate_, unit};
    } else if (unit >= 0x20 && unit != 0x7F) {
        text = std::wstring(1, unit);
    }
    high_surrogate_ = 0;
    if (text.empty()) return;
    send_(JsonWriter().add("op", "text").add("view", view_).add("text", text).text());
}

}  // namespace stand_in
