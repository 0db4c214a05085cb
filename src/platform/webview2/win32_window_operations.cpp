#include "platform/webview2/win32_window_operations.h"

#include <shellscalingapi.h>
#include <shobjidl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/os.h"
#include "platform/webview2/webview2_environment.h"
#include "platform/webview2/win32_window_setup.h"
#include "platform/window_theme.h"
#include "platform/windows/wide_text.h"

namespace zelvarion::webview::win32 {
namespace {

using os::win32::utf8_of;
using os::win32::wide_of;

// The styles the frame's flags decide; the others (visible, minimized, ...) are left alone.
constexpr DWORD FRAME_STYLES = WS_OVERLAPPEDWINDOW | WS_POPUP;
// WDA_EXCLUDEFROMCAPTURE (Windows 10 2004 and later): the window is left out of captures.
constexpr DWORD EXCLUDE_FROM_CAPTURE = 0x11;
// Enough flashes of the taskbar button to be seen, few enough not to nag.
constexpr UINT INFORMATIONAL_FLASHES = 3;

std::string last_error_text() {
    return os::os_error_text(static_cast<int>(::GetLastError()));
}

LONG physical(double value, PixelKind kind, double scale) {
    return static_cast<LONG>(physical_pixels(value, kind, scale));
}

PixelKind kind_of(const Dimensions& dimensions) {
    return dimensions.logical ? PixelKind::Logical : PixelKind::Physical;
}

RECT window_rect(HWND window) {
    RECT frame{};
    ::GetWindowRect(window, &frame);
    return frame;
}

RECT client_rect_on_screen(HWND window) {
    RECT client{};
    ::GetClientRect(window, &client);
    ::MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&client), 2);
    return client;
}

// The frame's styles out of full screen.
DWORD normal_frame_style(const WindowExtras& extras) {
    DWORD style = WS_POPUP | WS_SYSMENU;
    if (extras.decorated) {
        style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
        if (extras.resizable) style |= WS_THICKFRAME;
        // A window of a fixed size is not maximized from its frame either.
        if (extras.maximizable && extras.resizable) style |= WS_MAXIMIZEBOX;
    }
    // Also frameless: the taskbar button and the system menu minimize only with it.
    if (extras.minimizable) style |= WS_MINIMIZEBOX;
    return style;
}

// Only a window in its normal state has a size of its own to change or keep.
bool in_normal_state(HWND window, const WindowExtras& extras) {
    return !extras.before_fullscreen && !::IsZoomed(window) && !::IsIconic(window);
}

MonitorInfo monitor_info(HMONITOR monitor) {
    MONITORINFOEXW details{};
    details.cbSize = sizeof(details);
    ::GetMonitorInfoW(monitor, &details);
    UINT dpi_x = 0;
    UINT dpi_y = 0;
    if (FAILED(::GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y)) || dpi_x == 0) {
        dpi_x = USER_DEFAULT_SCREEN_DPI;
    }
    const RECT& area = details.rcMonitor;
    MonitorInfo info;
    info.name = utf8_of(details.szDevice);
    info.size = {area.right - area.left, area.bottom - area.top};
    info.position = {area.left, area.top};
    info.scale = static_cast<double>(dpi_x) / USER_DEFAULT_SCREEN_DPI;
    return info;
}

std::optional<MonitorInfo> monitor_answer(HMONITOR monitor) {
    return monitor != nullptr ? std::optional(monitor_info(monitor)) : std::nullopt;
}

BOOL CALLBACK add_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM list) {
    reinterpret_cast<std::vector<MonitorInfo>*>(list)->push_back(monitor_info(monitor));
    return TRUE;
}

// New frame styles around the same client area, as GTK keeps the content's size when the frame
// changes.
void restyle(HWND window, const WindowExtras& extras) {
    RECT client{};
    ::GetClientRect(window, &client);
    const auto style = static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_STYLE));
    ::SetWindowLongPtrW(window, GWL_STYLE, (style & ~FRAME_STYLES) | frame_style(extras));
    UINT flags = SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_NOACTIVATE;
    SIZE size{};
    if (in_normal_state(window, extras)) {
        size = outer_size(window, client.right, client.bottom);
    } else {
        flags |= SWP_NOSIZE;
    }
    ::SetWindowPos(window, nullptr, 0, 0, size.cx, size.cy, flags);
    // The system may make the menu anew for the new frame; its Close stays as the flag says.
    apply_closable(window, extras.closable);
}

// A client size in physical pixels within the window's limits; the minimum wins over a smaller
// maximum, as in the system's own tracking.
SIZE within_limits(SIZE size, const WindowExtras& extras, double scale) {
    if (extras.max_size) {
        size.cx = std::min(size.cx, physical(extras.max_size->width, PixelKind::Logical, scale));
        size.cy = std::min(size.cy, physical(extras.max_size->height, PixelKind::Logical, scale));
    }
    if (extras.min_size) {
        size.cx = std::max(size.cx, physical(extras.min_size->width, PixelKind::Logical, scale));
        size.cy = std::max(size.cy, physical(extras.min_size->height, PixelKind::Logical, scale));
    }
    return size;
}

void set_client_size(HWND window, WindowExtras& extras, SIZE client) {
    if (in_normal_state(window, extras)) {
        const SIZE outer = outer_size(window, client.cx, client.cy);
        ::SetWindowPos(window, nullptr, 0, 0, outer.cx, outer.cy,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_NOACTIVATE);
        return;
    }
    // Maximized, minimized or full screen: the size is the one the window comes back to, in the
    // frame it comes back to.
    const auto style = static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_STYLE));
    RECT frame{0, 0, client.cx, client.cy};
    ::AdjustWindowRectExForDpi(&frame, (style & ~FRAME_STYLES) | normal_frame_style(extras), FALSE,
                               static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_EXSTYLE)),
                               ::GetDpiForWindow(window));
    const auto resize = [&](WINDOWPLACEMENT& placement) {
        RECT& normal = placement.rcNormalPosition;
        normal.right = normal.left + (frame.right - frame.left);
        normal.bottom = normal.top + (frame.bottom - frame.top);
    };
    if (extras.before_fullscreen) {
        resize(*extras.before_fullscreen);
        return;
    }
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    ::GetWindowPlacement(window, &placement);
    resize(placement);
    if (!::IsWindowVisible(window)) placement.showCmd = SW_HIDE;
    ::SetWindowPlacement(window, &placement);
}

// The system reads the limits only when the size changes: a window already past a new limit is
// brought to it now.
void fit_to_limits(HWND window, WindowExtras& extras) {
    if (!in_normal_state(window, extras)) return;
    RECT client{};
    ::GetClientRect(window, &client);
    const SIZE now{client.right, client.bottom};
    const SIZE fitted = within_limits(now, extras, scale_of(window));
    if (fitted.cx != now.cx || fitted.cy != now.cy) set_client_size(window, extras, fitted);
}

void toggle_maximize(HWND window) {
    ::ShowWindow(window, ::IsZoomed(window) ? SW_RESTORE : SW_MAXIMIZE);
}

std::string window_title(HWND window) {
    std::wstring title(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    title.resize(static_cast<std::size_t>(
        ::GetWindowTextW(window, title.data(), static_cast<int>(title.size()))));
    return utf8_of(title);
}

bool starts_with(std::span<const unsigned char> bytes, std::span<const unsigned char> prefix) {
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

constexpr std::array<unsigned char, 8> PNG_SIGNATURE = {0x89, 'P',  'N',  'G',
                                                        '\r', '\n', 0x1A, '\n'};
constexpr std::array<unsigned char, 4> ICO_SIGNATURE = {0, 0, 1, 0};

std::uint32_t little_endian(std::span<const unsigned char> bytes, std::size_t at,
                            std::size_t count) {
    std::uint32_t value = 0;
    for (std::size_t byte = count; byte-- > 0;) value = value << 8 | bytes[at + byte];
    return value;
}

// The image of an icon file to show at the side; the deeper of equal sizes.
std::optional<std::span<const unsigned char>> icon_file_image(std::span<const unsigned char> file,
                                                              int side) {
    constexpr std::size_t HEADER = 6;
    constexpr std::size_t ENTRY = 16;
    if (file.size() < HEADER) return std::nullopt;
    const std::size_t count = little_endian(file, 4, 2);
    if (file.size() < HEADER + count * ENTRY) return std::nullopt;
    // Fitting ones beat those too small; then the smallest fitting, or the largest too small.
    const auto better = [side](int width, std::uint32_t depth, int than_width,
                               std::uint32_t than_depth) {
        if (width == than_width) return depth > than_depth;
        const bool fits = width >= side;
        if (fits != (than_width >= side)) return fits;
        return fits ? width < than_width : width > than_width;
    };
    std::optional<std::span<const unsigned char>> best;
    int best_width = 0;
    std::uint32_t best_depth = 0;
    for (std::size_t at = 0; at < count; ++at) {
        const std::size_t entry = HEADER + at * ENTRY;
        const int width = file[entry] == 0 ? 256 : file[entry];
        const std::uint32_t depth = little_endian(file, entry + 6, 2);
        const std::size_t size = little_endian(file, entry + 8, 4);
        const std::size_t offset = little_endian(file, entry + 12, 4);
        if (offset > file.size() || size > file.size() - offset || size == 0) continue;
        if (!best || better(width, depth, best_width, best_depth)) {
            best = file.subspan(offset, size);
            best_width = width;
            best_depth = depth;
        }
    }
    return best;
}

std::expected<OwnedIcon, std::string> icon_from_file_bytes(std::span<const unsigned char> bytes,
                                                           int side) {
    std::span<const unsigned char> image = bytes;
    if (starts_with(bytes, ICO_SIGNATURE)) {
        const auto chosen = icon_file_image(bytes, side);
        if (!chosen) {
            return std::unexpected(std::string("invalid icon: the icon file has no image"));
        }
        image = *chosen;
    } else if (!starts_with(bytes, PNG_SIGNATURE)) {
        return std::unexpected(std::string("invalid icon: the image is neither PNG nor ICO"));
    }
    // An image of an icon file, or PNG data, is what an icon resource holds; the call only reads.
    HICON icon = ::CreateIconFromResourceEx(const_cast<PBYTE>(image.data()),
                                            static_cast<DWORD>(image.size()), TRUE, 0x00030000,
                                            side, side, LR_DEFAULTCOLOR);
    if (icon == nullptr) {
        return std::unexpected("invalid icon: the image cannot be read: " + last_error_text());
    }
    return OwnedIcon(icon);
}

// The RGBA image fitted into a square of the side, centred, as straight-alpha BGRA rows from the
// top. Each pixel averages the source pixels it covers, weighted by their alpha.
std::vector<std::uint32_t> fitted_bgra(const IconImage& image, int side) {
    const std::size_t width = image.width;
    const std::size_t height = image.height;
    const double fit = static_cast<double>(side) / static_cast<double>(std::max(width, height));
    const auto out_width = std::max<std::size_t>(1, std::lround(static_cast<double>(width) * fit));
    const auto out_height =
        std::max<std::size_t>(1, std::lround(static_cast<double>(height) * fit));
    const std::size_t left = (static_cast<std::size_t>(side) - out_width) / 2;
    const std::size_t top = (static_cast<std::size_t>(side) - out_height) / 2;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(side) * side, 0);
    for (std::size_t y = 0; y < out_height; ++y) {
        const std::size_t y0 = y * height / out_height;
        const std::size_t y1 = std::max(y0 + 1, (y + 1) * height / out_height);
        for (std::size_t x = 0; x < out_width; ++x) {
            const std::size_t x0 = x * width / out_width;
            const std::size_t x1 = std::max(x0 + 1, (x + 1) * width / out_width);
            std::array<std::uint64_t, 3> colour{};
            std::uint64_t alpha = 0;
            for (std::size_t sy = y0; sy < y1; ++sy) {
                for (std::size_t sx = x0; sx < x1; ++sx) {
                    const unsigned char* rgba = &image.bytes[(sy * width + sx) * 4];
                    for (std::size_t channel = 0; channel < 3; ++channel) {
                        colour[channel] += static_cast<std::uint64_t>(rgba[channel]) * rgba[3];
                    }
                    alpha += rgba[3];
                }
            }
            const std::uint64_t covered = (y1 - y0) * (x1 - x0);
            std::array<std::uint32_t, 3> straight{};
            if (alpha > 0) {
                for (std::size_t channel = 0; channel < 3; ++channel) {
                    straight[channel] = static_cast<std::uint32_t>(colour[channel] / alpha);
                }
            }
            const auto mean_alpha = static_cast<std::uint32_t>(alpha / covered);
            pixels[(top + y) * static_cast<std::size_t>(side) + left + x] =
                mean_alpha << 24 | straight[0] << 16 | straight[1] << 8 | straight[2];
        }
    }
    return pixels;
}

std::expected<OwnedIcon, std::string> icon_from_rgba(const IconImage& image, int side) {
    if (image.width == 0 || image.height == 0 ||
        image.bytes.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
        return std::unexpected(std::string("invalid icon: the RGBA data does not fit its size"));
    }
    const std::vector<std::uint32_t> pixels = fitted_bgra(image, side);
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof(format.bmiHeader);
    format.bmiHeader.biWidth = side;
    format.bmiHeader.biHeight = -side;  // rows from the top
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP colour = ::CreateDIBSection(nullptr, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (colour == nullptr) {
        return std::unexpected("invalid icon: no bitmap for it: " + last_error_text());
    }
    std::memcpy(bits, pixels.data(), pixels.size() * sizeof(std::uint32_t));
    // The alpha channel decides; the mask only has to be there, and empty.
    const std::vector<unsigned char> empty(static_cast<std::size_t>((side + 15) / 16 * 2) * side);
    HBITMAP mask = ::CreateBitmap(side, side, 1, 1, empty.data());
    ICONINFO parts{};
    parts.fIcon = TRUE;
    parts.hbmMask = mask;
    parts.hbmColor = colour;
    HICON icon = mask != nullptr ? ::CreateIconIndirect(&parts) : nullptr;
    const std::string failure = icon == nullptr ? last_error_text() : std::string();
    ::DeleteObject(colour);
    if (mask != nullptr) ::DeleteObject(mask);
    if (icon == nullptr) return std::unexpected("invalid icon: " + failure);
    return OwnedIcon(icon);
}

std::expected<std::vector<unsigned char>, std::string> file_bytes(const std::string& path) {
    std::ifstream file(std::filesystem::path(wide_of(path)), std::ios::binary);
    if (!file) return std::unexpected("invalid icon: the file " + path + " cannot be opened");
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    if (file.bad()) return std::unexpected("invalid icon: the file " + path + " cannot be read");
    return bytes;
}

std::expected<OwnedIcon, std::string> icon_of(const IconImage& image,
                                              std::span<const unsigned char> file, int side) {
    return image.kind == IconImage::Kind::Rgba ? icon_from_rgba(image, side)
                                               : icon_from_file_bytes(file, side);
}

std::expected<void, std::string> set_icon(HWND window, WindowExtras& extras,
                                          const IconImage& image) {
    std::vector<unsigned char> read;
    std::span<const unsigned char> file = image.bytes;
    if (image.kind == IconImage::Kind::Path) {
        auto bytes = file_bytes(image.path);
        if (!bytes) return std::unexpected(bytes.error());
        read = std::move(*bytes);
        file = read;
    }
    const UINT dpi = ::GetDpiForWindow(window);
    auto big = icon_of(image, file, ::GetSystemMetricsForDpi(SM_CXICON, dpi));
    if (!big) return std::unexpected(big.error());
    auto small = icon_of(image, file, ::GetSystemMetricsForDpi(SM_CXSMICON, dpi));
    if (!small) return std::unexpected(small.error());
    ::SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big->get()));
    ::SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small->get()));
    // The window no longer shows the old ones; they go as these replace them.
    extras.big_icon = std::move(*big);
    extras.small_icon = std::move(*small);
    return {};
}

struct NamedCursor {
    std::string_view name;
    LPCWSTR cursor;  // nullptr: none at all
};

// The CSS names that GTK's cursor themes know, as the nearest system cursors.
std::span<const NamedCursor> named_cursors() {
    static const NamedCursor cursors[] = {
        {"default", IDC_ARROW},
        {"none", nullptr},
        {"help", IDC_HELP},
        {"pointer", IDC_HAND},
        {"context-menu", IDC_ARROW},
        {"progress", IDC_APPSTARTING},
        {"wait", IDC_WAIT},
        {"cell", IDC_CROSS},
        {"crosshair", IDC_CROSS},
        {"text", IDC_IBEAM},
        {"vertical-text", IDC_IBEAM},
        {"alias", IDC_ARROW},
        {"copy", IDC_ARROW},
        {"move", IDC_SIZEALL},
        {"no-drop", IDC_NO},
        {"not-allowed", IDC_NO},
        {"grab", IDC_HAND},
        {"grabbing", IDC_SIZEALL},
        {"all-scroll", IDC_SIZEALL},
        {"col-resize", IDC_SIZEWE},
        {"row-resize", IDC_SIZENS},
        {"n-resize", IDC_SIZENS},
        {"s-resize", IDC_SIZENS},
        {"ns-resize", IDC_SIZENS},
        {"e-resize", IDC_SIZEWE},
        {"w-resize", IDC_SIZEWE},
        {"ew-resize", IDC_SIZEWE},
        {"ne-resize", IDC_SIZENESW},
        {"sw-resize", IDC_SIZENESW},
        {"nesw-resize", IDC_SIZENESW},
        {"nw-resize", IDC_SIZENWSE},
        {"se-resize", IDC_SIZENWSE},
        {"nwse-resize", IDC_SIZENWSE},
        {"zoom-in", IDC_ARROW},
        {"zoom-out", IDC_ARROW},
    };
    return cursors;
}

std::optional<HCURSOR> cursor_named(std::string_view name) {
    for (const NamedCursor& named : named_cursors()) {
        if (named.name != name) continue;
        // System cursors are shared: loaded again, never destroyed.
        return named.cursor == nullptr ? nullptr : ::LoadCursorW(nullptr, named.cursor);
    }
    return std::nullopt;
}

// The change shows at once where the cursor is over the window, not only once it moves.
void refresh_cursor(HWND window) {
    POINT at{};
    if (!::IsWindowVisible(window) || !::GetCursorPos(&at)) return;
    const RECT client = client_rect_on_screen(window);
    if (!::PtInRect(&client, at)) return;
    ::SendMessageW(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window),
                   MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
}

void set_ignores_cursor(HWND window, WindowExtras& extras, bool ignores) {
    auto extended = static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_EXSTYLE));
    if (ignores) {
        // Only a layered window lets the pointer through to what lies below it.
        if ((extended & WS_EX_LAYERED) == 0) {
            extras.layered_for_ignoring = true;
            extended |= WS_EX_LAYERED;
            ::SetWindowLongPtrW(window, GWL_EXSTYLE, extended);
            // A layered window without attributes is not drawn at all.
            ::SetLayeredWindowAttributes(window, 0, 255, LWA_ALPHA);
        }
        extended |= WS_EX_TRANSPARENT;
    } else {
        extended &= ~static_cast<DWORD>(WS_EX_TRANSPARENT);
        if (extras.layered_for_ignoring) extended &= ~static_cast<DWORD>(WS_EX_LAYERED);
        extras.layered_for_ignoring = false;
    }
    ::SetWindowLongPtrW(window, GWL_EXSTYLE, extended);
}

std::expected<void, std::string> start_dragging(HWND window) {
    // The physical button: the primary one is the right one for swapped buttons.
    const int primary = ::GetSystemMetrics(SM_SWAPBUTTON) != 0 ? VK_RBUTTON : VK_LBUTTON;
    if ((::GetAsyncKeyState(primary) & 0x8000) == 0) {
        return std::unexpected(std::string("no mouse button was pressed in the window"));
    }
    POINT at{};
    ::GetCursorPos(&at);
    // The web view holds the capture from the press; the move loop needs it.
    ::ReleaseCapture();
    // Posted: the system's move loop runs until the button goes up, and the page has its answer
    // first, as GTK's drag does not wait either.
    ::PostMessageW(window, WM_NCLBUTTONDOWN, HTCAPTION,
                   MAKELPARAM(static_cast<WORD>(at.x), static_cast<WORD>(at.y)));
    return {};
}

void request_attention(HWND window, Attention attention) {
    FLASHWINFO flash{};
    flash.cbSize = sizeof(flash);
    flash.hwnd = window;
    switch (attention) {
        case Attention::None:
            flash.dwFlags = FLASHW_STOP;
            break;
        case Attention::Critical:
            flash.dwFlags = FLASHW_ALL | FLASHW_TIMERNOFG;  // until the user comes to it
            break;
        case Attention::Informational:
            flash.dwFlags = FLASHW_TRAY;
            flash.uCount = INFORMATIONAL_FLASHES;
            break;
    }
    ::FlashWindowEx(&flash);
}

void show(HWND window, const WindowExtras& extras) {
    ::ShowWindow(window, SW_SHOW);
    // Showing gives the window a taskbar button again. The window is shown either way; a
    // taskbar that cannot be reached has no button to take away.
    if (extras.skip_taskbar) (void)set_taskbar_button(window, false);
}

void focus(HWND window, const WindowExtras& extras) {
    if (::IsIconic(window)) {
        ::ShowWindow(window, SW_RESTORE);
    } else if (!::IsWindowVisible(window)) {
        show(window, extras);
    }
    ::SetForegroundWindow(window);
}

std::expected<void, std::string> set_size(HWND window, WindowExtras& extras,
                                          const Dimensions& dimensions) {
    const double scale = scale_of(window);
    const auto [width, height] = logical_pixels(dimensions, scale);
    if (width <= 0 || height <= 0) {
        return std::unexpected(std::string("a window size must be positive"));
    }
    const PixelKind kind = kind_of(dimensions);
    const SIZE wanted{physical(dimensions.first, kind, scale),
                      physical(dimensions.second, kind, scale)};
    set_client_size(window, extras, within_limits(wanted, extras, scale));
    return {};
}

std::expected<void, std::string> set_cursor_grab(HWND window, bool grab) {
    if (!grab) {
        ::ClipCursor(nullptr);
        return {};
    }
    const RECT client = client_rect_on_screen(window);
    if (!::ClipCursor(&client)) {
        return std::unexpected(std::string("the pointer cannot be grabbed"));
    }
    return {};
}

std::expected<void, std::string> set_cursor_position(HWND window, const Dimensions& dimensions) {
    const double scale = scale_of(window);
    const PixelKind kind = kind_of(dimensions);
    POINT origin{0, 0};
    ::ClientToScreen(window, &origin);
    if (!::SetCursorPos(origin.x + physical(dimensions.first, kind, scale),
                        origin.y + physical(dimensions.second, kind, scale))) {
        return std::unexpected("the cursor cannot be moved: " + last_error_text());
    }
    return {};
}

}  // namespace

void apply_closable(HWND window, bool closable) {
    ::EnableMenuItem(::GetSystemMenu(window, FALSE), SC_CLOSE,
                     MF_BYCOMMAND | (closable ? MF_ENABLED : MF_GRAYED));
}

std::expected<void, std::string> set_content_protected(HWND window, bool protect) {
    DWORD now = WDA_NONE;
    if (!protect) {
        if (::GetWindowDisplayAffinity(window, &now) && now == WDA_NONE) return {};
        if (::SetWindowDisplayAffinity(window, WDA_NONE)) return {};
    } else if (::SetWindowDisplayAffinity(window, EXCLUDE_FROM_CAPTURE) ||
               // Older systems can only black the window out in captures.
               ::SetWindowDisplayAffinity(window, WDA_MONITOR)) {
        return {};
    }
    return std::unexpected("the window's content protection cannot be changed: " +
                           last_error_text());
}

std::expected<void, std::string> center(HWND window) {
    HMONITOR monitor = ::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
    MONITORINFO details{};
    details.cbSize = sizeof(details);
    if (monitor == nullptr || !::GetMonitorInfoW(monitor, &details)) {
        return std::unexpected(std::string("no monitor to center on"));
    }
    const RECT& work = details.rcWork;
    const RECT frame = window_rect(window);
    ::SetWindowPos(window, nullptr,
                   work.left + (work.right - work.left - (frame.right - frame.left)) / 2,
                   work.top + (work.bottom - work.top - (frame.bottom - frame.top)) / 2, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_NOACTIVATE);
    return {};
}

WindowExtras extras_of(const config::WindowRecord& record) {
    WindowExtras extras;
    if (record.theme != config::Theme::follow_system) {
        extras.theme = record.theme == config::Theme::dark ? ThemeName::Dark : ThemeName::Light;
    }
    extras.decorated = record.decorations;
    extras.resizable = record.resizable;
    extras.maximizable = record.maximizable;
    extras.minimizable = record.minimizable;
    extras.closable = record.closable;
    extras.skip_taskbar = record.skip_taskbar;
    extras.min_size = config::minimum_size(record);
    extras.max_size = config::maximum_size(record);
    return extras;
}

DWORD frame_style(const WindowExtras& extras) {
    return extras.before_fullscreen
               ? WS_POPUP | WS_SYSMENU | (normal_frame_style(extras) & WS_MINIMIZEBOX)
               : normal_frame_style(extras);
}

void apply_size_limits(HWND window, const WindowExtras& extras, MINMAXINFO& limits) {
    if (extras.before_fullscreen) return;  // the monitor decides the size
    const double scale = scale_of(window);
    if (extras.min_size) {
        const SIZE size =
            outer_size(window, physical(extras.min_size->width, PixelKind::Logical, scale),
                       physical(extras.min_size->height, PixelKind::Logical, scale));
        limits.ptMinTrackSize = {size.cx, size.cy};
    }
    if (extras.max_size) {
        const SIZE size =
            outer_size(window, physical(extras.max_size->width, PixelKind::Logical, scale),
                       physical(extras.max_size->height, PixelKind::Logical, scale));
        limits.ptMaxTrackSize = {size.cx, size.cy};
        limits.ptMaxSize = {size.cx, size.cy};
    }
}

bool set_window_cursor(const WindowExtras& extras, LPARAM hit_and_message) {
    if (LOWORD(hit_and_message) != HTCLIENT) return false;
    if (extras.cursor_hidden) {
        ::SetCursor(nullptr);
        return true;
    }
    if (!extras.cursor) return false;
    ::SetCursor(*extras.cursor);
    return true;
}

std::optional<std::string> page_cursor(const WindowExtras& extras) {
    if (extras.cursor_hidden) return std::string("none");
    if (extras.cursor_name.empty()) return std::nullopt;
    return extras.cursor_name;
}

void set_fullscreen(HWND window, WindowExtras& extras, bool fullscreen) {
    if (fullscreen == extras.before_fullscreen.has_value()) return;
    if (fullscreen) {
        WINDOWPLACEMENT placement{};
        placement.length = sizeof(placement);
        ::GetWindowPlacement(window, &placement);
        extras.before_fullscreen = placement;
        MONITORINFO details{};
        details.cbSize = sizeof(details);
        ::GetMonitorInfoW(::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &details);
        const RECT& screen = details.rcMonitor;
        const auto style = static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_STYLE));
        ::SetWindowLongPtrW(window, GWL_STYLE, (style & ~FRAME_STYLES) | frame_style(extras));
        ::SetWindowPos(window, HWND_TOP, screen.left, screen.top, screen.right - screen.left,
                       screen.bottom - screen.top,
                       SWP_FRAMECHANGED | SWP_NOOWNERZORDER | SWP_NOACTIVATE);
        return;
    }
    WINDOWPLACEMENT placement = *extras.before_fullscreen;
    extras.before_fullscreen.reset();
    // Coming back to the placement must not show a window hidden meanwhile.
    if (!::IsWindowVisible(window)) placement.showCmd = SW_HIDE;
    const auto style = static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_STYLE));
    ::SetWindowLongPtrW(window, GWL_STYLE, (style & ~FRAME_STYLES) | frame_style(extras));
    ::SetWindowPlacement(window, &placement);
    ::SetWindowPos(window, nullptr, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    apply_closable(window, extras.closable);
}

std::expected<void, std::string> set_taskbar_button(HWND window, bool shown) {
    ITaskbarList* taskbar = nullptr;
    HRESULT result = ::CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                        IID_ITaskbarList, reinterpret_cast<void**>(&taskbar));
    if (SUCCEEDED(result)) result = taskbar->HrInit();
    if (SUCCEEDED(result)) result = shown ? taskbar->AddTab(window) : taskbar->DeleteTab(window);
    if (taskbar != nullptr) taskbar->Release();
    if (FAILED(result)) {
        return std::unexpected(std::string("the taskbar button cannot be ") +
                               (shown ? "added: " : "removed: ") + hresult_text(result));
    }
    return {};
}

std::expected<WindowAnswer, std::string> carry_out_operation(HWND window, WindowExtras& extras,
                                                             const WindowOperation& operation,
                                                             const OperationPorts& ports) {
    switch (operation.type) {
        case ManageType::ScaleFactor:
            return scale_of(window);
        case ManageType::InnerPosition: {
            POINT origin{0, 0};
            ::ClientToScreen(window, &origin);
            return PhysicalPoint{origin.x, origin.y};
        }
        case ManageType::OuterPosition: {
            const RECT frame = window_rect(window);
            return PhysicalPoint{frame.left, frame.top};
        }
        case ManageType::InnerSize: {
            RECT client{};
            ::GetClientRect(window, &client);
            return PhysicalExtent{client.right, client.bottom};
        }
        case ManageType::OuterSize: {
            const RECT frame = window_rect(window);
            return PhysicalExtent{frame.right - frame.left, frame.bottom - frame.top};
        }
        case ManageType::IsFullscreen:
            return extras.before_fullscreen.has_value();
        case ManageType::IsMinimized:
            return ::IsIconic(window) != FALSE;
        case ManageType::IsMaximized:
            return ::IsZoomed(window) != FALSE;
        case ManageType::IsFocused:
            return ::GetForegroundWindow() == window;
        case ManageType::IsDecorated:
            return extras.decorated;
        case ManageType::IsResizable:
            return extras.resizable;
        case ManageType::IsMaximizable:
            return extras.maximizable;
        case ManageType::IsMinimizable:
            return extras.minimizable;
        case ManageType::IsClosable:
            return extras.closable;
        case ManageType::IsVisible:
            return ::IsWindowVisible(window) != FALSE;
        case ManageType::Title:
            return window_title(window);
        case ManageType::CurrentMonitor:
            return monitor_answer(::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST));
        case ManageType::PrimaryMonitor:
            // The primary monitor is the one at the desktop's origin.
            return monitor_answer(::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
        case ManageType::AvailableMonitors: {
            std::vector<MonitorInfo> monitors;
            ::EnumDisplayMonitors(nullptr, nullptr, add_monitor,
                                  reinterpret_cast<LPARAM>(&monitors));
            return monitors;
        }
        case ManageType::Theme:
            return window_theme(extras.theme, system_prefers_dark());
        case ManageType::Center:
            if (auto centred = center(window); !centred) return std::unexpected(centred.error());
            break;
        case ManageType::RequestUserAttention:
            request_attention(window, operation.attention);
            break;
        case ManageType::SetResizable:
            extras.resizable = operation.flag;
            restyle(window, extras);
            break;
        case ManageType::SetMaximizable:
            extras.maximizable = operation.flag;
            restyle(window, extras);
            break;
        case ManageType::SetMinimizable:
            extras.minimizable = operation.flag;
            restyle(window, extras);
            break;
        case ManageType::SetClosable:
            extras.closable = operation.flag;
            apply_closable(window, extras.closable);
            break;
        case ManageType::SetTitle:
            ::SetWindowTextW(window, wide_of(operation.text).c_str());
            break;
        case ManageType::Maximize:
            ::ShowWindow(window, SW_MAXIMIZE);
            break;
        case ManageType::Unmaximize:
            if (::IsZoomed(window)) ::ShowWindow(window, SW_RESTORE);
            break;
        case ManageType::ToggleMaximize:
            toggle_maximize(window);
            break;
        case ManageType::ToggleMaximizeIfResizable:
            if (extras.resizable) toggle_maximize(window);
            break;
        case ManageType::Minimize:
            ::ShowWindow(window, SW_MINIMIZE);
            break;
        case ManageType::Unminimize:
            if (::IsIconic(window)) ::ShowWindow(window, SW_RESTORE);
            break;
        case ManageType::Show:
            show(window, extras);
            break;
        case ManageType::Hide:
            ::ShowWindow(window, SW_HIDE);
            break;
        case ManageType::Close:
            // As on GTK: the window goes without a close request.
            ports.close();
            break;
        case ManageType::SetDecorations:
            extras.decorated = operation.flag;
            restyle(window, extras);
            break;
        case ManageType::SetAlwaysOnTop:
            ::SetWindowPos(window, operation.flag ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                           SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
            break;
        case ManageType::SetContentProtected:
            if (auto changed = set_content_protected(window, operation.flag); !changed) {
                return std::unexpected(changed.error());
            }
            break;
        case ManageType::SetSize:
            if (auto sized = set_size(window, extras, *operation.dimensions); !sized) {
                return std::unexpected(sized.error());
            }
            break;
        case ManageType::SetMinSize:
        case ManageType::SetMaxSize: {
            auto& limit =
                operation.type == ManageType::SetMinSize ? extras.min_size : extras.max_size;
            limit.reset();
            if (const auto& dimensions = operation.dimensions) {
                // The page's size as the logical one it stands for at the window's scale now.
                const double scale = scale_of(window);
                const double divisor = dimensions->logical ? 1.0 : scale;
                limit =
                    config::LogicalSize{dimensions->first / divisor, dimensions->second / divisor};
            }
            fit_to_limits(window, extras);
            break;
        }
        case ManageType::SetPosition: {
            const double scale = scale_of(window);
            const PixelKind kind = kind_of(*operation.dimensions);
            ::SetWindowPos(window, nullptr, physical(operation.dimensions->first, kind, scale),
                           physical(operation.dimensions->second, kind, scale), 0, 0,
                           SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_NOACTIVATE);
            break;
        }
        case ManageType::SetFullscreen:
            set_fullscreen(window, extras, operation.flag);
            break;
        case ManageType::SetFocus:
            focus(window, extras);
            break;
        case ManageType::SetIcon:
            if (auto set = set_icon(window, extras, operation.icon); !set) {
                return std::unexpected(set.error());
            }
            break;
        case ManageType::SetSkipTaskbar:
            extras.skip_taskbar = operation.flag;
            if (::IsWindowVisible(window)) {
                if (auto changed = set_taskbar_button(window, !operation.flag); !changed) {
                    return std::unexpected(changed.error());
                }
            }
            break;
        case ManageType::SetCursorGrab:
            if (auto grabbed = set_cursor_grab(window, operation.flag); !grabbed) {
                return std::unexpected(grabbed.error());
            }
            break;
        case ManageType::SetCursorVisible:
            extras.cursor_hidden = !operation.flag;
            refresh_cursor(window);
            if (ports.cursor_changed) ports.cursor_changed();
            break;
        case ManageType::SetCursorIcon: {
            const auto cursor = cursor_named(operation.text);
            if (!cursor) return std::unexpected("the cursor theme has no cursor " + operation.text);
            extras.cursor = *cursor;
            extras.cursor_name = operation.text;
            refresh_cursor(window);
            if (ports.cursor_changed) ports.cursor_changed();
            break;
        }
        case ManageType::SetCursorPosition:
            if (auto moved = set_cursor_position(window, *operation.dimensions); !moved) {
                return std::unexpected(moved.error());
            }
            break;
        case ManageType::SetIgnoreCursorEvents:
            set_ignores_cursor(window, extras, operation.flag);
            break;
        case ManageType::StartDragging:
            if (auto started = start_dragging(window); !started) {
                return std::unexpected(started.error());
            }
            break;
        case ManageType::Print:
            ports.print();
            break;
    }
    return std::monostate{};
}

}  // namespace zelvarion::webview::win32
