// The web view's own child window when Chromium plays the engine: a child of the controller's
// parent window at the controller's bounds, painted with the page's latest picture (white until
// one came), whose mouse and keyboard input goes on to the page as the driver's ops.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace stand_in {

class ViewWindow {
  public:
    using Send = std::function<void(const std::string& line)>;

    ViewWindow(HWND parent, const RECT& bounds, int view, Send send);
    ~ViewWindow();
    ViewWindow(const ViewWindow&) = delete;
    ViewWindow& operator=(const ViewWindow&) = delete;

    void place(const RECT& bounds);
    void show(bool visible);
    void focus();
    // A picture of width x height, BGRA, rows top-down; kept until the next one.
    void show_frame(int width, int height, std::string pixels);

    HWND handle() const { return window_; }

  private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);
    void paint();
    void mouse(const char* type, const char* button, POINT at, int clicks, int dx = 0, int dy = 0);
    bool key(const char* type, WPARAM virtual_key);
    void character(wchar_t unit);

    HWND window_ = nullptr;
    int view_;
    Send send_;
    int frame_width_ = 0;
    int frame_height_ = 0;
    std::string frame_;
    POINT last_move_{-1, -1};
    wchar_t high_surrogate_ = 0;
};

}  // namespace stand_in
