// The page's window operations on a real top-level window of the test's own class, checked
// against what Win32 reports of the window. Run once at the usual 96 DPI and once at 144, which
// ZELVARION_EXPECTED_SCALE names, so that logical and physical pixels differ.
#include <windows.h>
#include <gtest/gtest.h>
#include <objbase.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/webview2/win32_window_operations.h"
#include "platform/webview2/win32_window_setup.h"
#include "platform/windows/wide_text.h"

namespace zelvarion::webview::win32 {
namespace {

using os::win32::utf8_of;

constexpr const wchar_t* WINDOW_CLASS = L"ZelvarionWindowOperationsTest";

// A 2×2 PNG: a red row above a blue one.
const std::vector<unsigned char> RED_OVER_BLUE_PNG = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
    0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x06, 0x00, 0x00, 0x00, 0x72,
    0xb6, 0x0d, 0x24, 0x00, 0x00, 0x00, 0x12, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0xf8,
    0xcf, 0xc0, 0xf0, 0x1f, 0x84, 0x19, 0xa0, 0xf4, 0x7f, 0x00, 0x43, 0xce, 0x07, 0xf9, 0x00,
    0xf3, 0x98, 0x01, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

LRESULT CALLBACK test_procedure(HWND window, UINT message, WPARAM wide, LPARAM parameter) {
    const auto* extras =
        reinterpret_cast<const WindowExtras*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (extras != nullptr) {
        if (message == WM_GETMINMAXINFO) {
            apply_size_limits(window, *extras, *reinterpret_cast<MINMAXINFO*>(parameter));
            return 0;
        }
        if (message == WM_SETCURSOR && set_window_cursor(*extras, parameter)) return TRUE;
    }
    return ::DefWindowProcW(window, message, wide, parameter);
}

void run_messages() {
    MSG message{};
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

// Some changes reach Win32 only through the display's events: the window's messages run until
// the condition holds, or long past any normal answer.
template <typename Condition>
bool eventually(Condition condition) {
    const ULONGLONG give_up = ::GetTickCount64() + 10'000;
    while (true) {
        run_messages();
        if (condition()) return true;
        if (::GetTickCount64() > give_up) return false;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
}

WindowOperation operation(ManageType type) {
    WindowOperation made;
    made.type = type;
    return made;
}
WindowOperation flagged(ManageType type, bool flag) {
    WindowOperation made = operation(type);
    made.flag = flag;
    return made;
}
WindowOperation named(ManageType type, std::string text) {
    WindowOperation made = operation(type);
    made.text = std::move(text);
    return made;
}
WindowOperation measured(ManageType type, bool logical, double first, double second) {
    WindowOperation made = operation(type);
    made.dimensions = Dimensions{logical, first, second};
    return made;
}
WindowOperation with_icon(IconImage icon) {
    WindowOperation made = operation(ManageType::SetIcon);
    made.icon = std::move(icon);
    return made;
}

// Sizes and rectangles as values gtest compares and prints.
using Extent = std::pair<LONG, LONG>;
using Corners = std::array<LONG, 4>;

Extent client_size(HWND window) {
    RECT client{};
    ::GetClientRect(window, &client);
    return {client.right, client.bottom};
}

Corners corners(const RECT& rect) {
    return {rect.left, rect.top, rect.right, rect.bottom};
}

RECT frame_of(HWND window) {
    RECT frame{};
    ::GetWindowRect(window, &frame);
    return frame;
}

LONG_PTR style_of(HWND window) {
    return ::GetWindowLongPtrW(window, GWL_STYLE);
}
LONG_PTR extended_style_of(HWND window) {
    return ::GetWindowLongPtrW(window, GWL_EXSTYLE);
}

class WindowOperations : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // As the program: per-monitor DPI, and an apartment for the taskbar's COM object.
        ::SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
        ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof(window_class);
        window_class.lpfnWndProc = test_procedure;
        window_class.hInstance = ::GetModuleHandleW(nullptr);
        window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        window_class.lpszClassName = WINDOW_CLASS;
        ASSERT_TRUE(::RegisterClassExW(&window_class) != 0 ||
                    ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS);  // repeated runs
    }

    void SetUp() override {
        record_.label = "operations";
        record_.title = "Window operations";
        record_.x = 100;
        record_.y = 80;
        record_.width = 400;
        record_.height = 300;
        extras_ = extras_of(record_);
        const WindowStyles styles = window_styles(record_);
        window_ =
            ::CreateWindowExW(styles.extended, WINDOW_CLASS, L"Window operations", styles.style,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr,
                              nullptr, ::GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(window_, nullptr);
        ::SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&extras_));
        place_window(window_, record_);
        show_window(window_, record_, extras_);
        ports_.close = [this] { ++closes_; };
        ports_.print = [this] { ++prints_; };
        scale_ = scale_of(window_);
        run_messages();
    }

    void TearDown() override {
        if (::IsWindow(window_)) ::DestroyWindow(window_);
        run_messages();
    }

    std::expected<WindowAnswer, std::string> run(const WindowOperation& what) {
        auto answer = carry_out_operation(window_, extras_, what, ports_);
        run_messages();
        return answer;
    }

    // The answer of an operation that cannot fail, as the type it must have.
    template <typename Answer>
    Answer ask(ManageType type) {
        const auto answer = run(operation(type));
        EXPECT_TRUE(answer.has_value()) << answer.error();
        if (!answer) return {};
        EXPECT_TRUE(std::holds_alternative<Answer>(*answer));
        return std::holds_alternative<Answer>(*answer) ? std::get<Answer>(*answer) : Answer{};
    }

    void expect_done(const WindowOperation& what) {
        const auto answer = run(what);
        ASSERT_TRUE(answer.has_value()) << answer.error();
        EXPECT_TRUE(std::holds_alternative<std::monostate>(*answer));
    }

    void expect_error(const WindowOperation& what, const std::string& text) {
        const auto answer = run(what);
        ASSERT_FALSE(answer.has_value());
        EXPECT_EQ(answer.error(), text);
    }

    LONG physical(double logical) const {
        return static_cast<LONG>(physical_pixels(logical, PixelKind::Logical, scale_));
    }
    LONG pixels_of(bool logical, double value) const {
        return logical ? physical(value) : static_cast<LONG>(std::llround(value));
    }

    config::WindowRecord record_;
    WindowExtras extras_;
    HWND window_ = nullptr;
    OperationPorts ports_;
    int closes_ = 0;
    int prints_ = 0;
    double scale_ = 1;
};

TEST_F(WindowOperations, TheScaleFactorIsTheWindowsDpi) {
    const double scale = ask<double>(ManageType::ScaleFactor);
    EXPECT_DOUBLE_EQ(scale, ::GetDpiForWindow(window_) / 96.0);
    if (const char* expected = std::getenv("ZELVARION_EXPECTED_SCALE")) {
        EXPECT_DOUBLE_EQ(scale, std::stod(expected));
    }
}

TEST_F(WindowOperations, TheWindowFromTheRecordHasItsSizeAndPlaceInPhysicalPixels) {
    EXPECT_EQ(client_size(window_), Extent(physical(400), physical(300)));
    const RECT frame = frame_of(window_);
    EXPECT_EQ(frame.left, physical(100));
    EXPECT_EQ(frame.top, physical(80));
    EXPECT_TRUE(ask<bool>(ManageType::IsVisible));
}

TEST_F(WindowOperations, SizesAreSetForTheClientAreaAndReadInPhysicalPixels) {
    struct Case {
        bool logical;
        double width;
        double height;
    };
    for (const Case& size : {Case{true, 500, 350}, Case{false, 600, 420}, Case{true, 321.4, 250.6},
                             Case{false, 333, 222}}) {
        SCOPED_TRACE(std::to_string(size.width) + (size.logical ? " logical" : " physical"));
        expect_done(measured(ManageType::SetSize, size.logical, size.width, size.height));
        const Extent wanted{pixels_of(size.logical, size.width),
                            pixels_of(size.logical, size.height)};
        ASSERT_TRUE(eventually([&] { return client_size(window_) == wanted; }));

        const auto inner = ask<PhysicalExtent>(ManageType::InnerSize);
        EXPECT_EQ(inner.width, wanted.first);
        EXPECT_EQ(inner.height, wanted.second);
        const RECT frame = frame_of(window_);
        const auto outer = ask<PhysicalExtent>(ManageType::OuterSize);
        EXPECT_EQ(outer.width, frame.right - frame.left);
        EXPECT_EQ(outer.height, frame.bottom - frame.top);
        const SIZE around = outer_size(window_, wanted.first, wanted.second);
        EXPECT_EQ(outer.width, around.cx);
        EXPECT_EQ(outer.height, around.cy);

        POINT origin{0, 0};
        ::ClientToScreen(window_, &origin);
        const auto inner_position = ask<PhysicalPoint>(ManageType::InnerPosition);
        EXPECT_EQ(inner_position.x, origin.x);
        EXPECT_EQ(inner_position.y, origin.y);
    }
}

TEST_F(WindowOperations, ASizeSetOutOfTheNormalStateIsTheSizeTheWindowComesBackTo) {
    struct Case {
        WindowOperation enter;
        WindowOperation leave;
    };
    const Case cases[] = {
        {operation(ManageType::Maximize), operation(ManageType::Unmaximize)},
        {operation(ManageType::Minimize), operation(ManageType::Unminimize)},
        {flagged(ManageType::SetFullscreen, true), flagged(ManageType::SetFullscreen, false)},
    };
    double width = 360;
    for (const Case& state : cases) {
        SCOPED_TRACE(static_cast<int>(state.enter.type));
        expect_done(state.enter);
        const auto in_state = [&] {
            return std::pair{::IsZoomed(window_) != FALSE, ::IsIconic(window_) != FALSE};
        };
        const auto state_before = in_state();
        const RECT during = frame_of(window_);
        expect_done(measured(ManageType::SetSize, true, width, 240));
        // Still in the state and of its size; where a maximized frame lies, Wine decides anew
        // when it is given a placement.
        EXPECT_EQ(in_state(), state_before);
        const RECT after = frame_of(window_);
        EXPECT_EQ(after.right - after.left, during.right - during.left);
        EXPECT_EQ(after.bottom - after.top, during.bottom - during.top);
        expect_done(state.leave);
        EXPECT_TRUE(eventually(
            [&] { return client_size(window_) == Extent(physical(width), physical(240)); }));
        width += 20;
    }
}

TEST_F(WindowOperations, ASizeMustBePositive) {
    const Extent before = client_size(window_);
    for (const auto& size : {measured(ManageType::SetSize, true, 0, 100),
                             measured(ManageType::SetSize, false, 100, -5),
                             measured(ManageType::SetSize, true, 0.4, 100)}) {
        expect_error(size, "a window size must be positive");
    }
    EXPECT_EQ(client_size(window_), before);
}

TEST_F(WindowOperations, PositionsMoveTheFrame) {
    struct Case {
        bool logical;
        double x;
        double y;
    };
    for (const Case& position :
         {Case{true, 120, 90}, Case{false, 210, 145}, Case{true, 33.3, 47.7}}) {
        SCOPED_TRACE(std::to_string(position.x) + (position.logical ? " logical" : " physical"));
        expect_done(measured(ManageType::SetPosition, position.logical, position.x, position.y));
        const POINT wanted{pixels_of(position.logical, position.x),
                           pixels_of(position.logical, position.y)};
        ASSERT_TRUE(eventually([&] {
            const RECT frame = frame_of(window_);
            return frame.left == wanted.x && frame.top == wanted.y;
        }));
        const auto outer = ask<PhysicalPoint>(ManageType::OuterPosition);
        EXPECT_EQ(outer.x, wanted.x);
        EXPECT_EQ(outer.y, wanted.y);
    }
}

TEST_F(WindowOperations, SizeLimitsHoldForTheOperationsAndForTheSystem) {
    struct Case {
        ManageType limit;
        bool logical;
        double width;
        double height;
        double beyond;  // a side past the limit
    };
    // Past a maximum, but small enough for the screen at 1.5 times the usual DPI.
    for (const Case& limit : {Case{ManageType::SetMinSize, true, 520, 410, 200},
                              Case{ManageType::SetMinSize, false, 700, 500, 180},
                              Case{ManageType::SetMaxSize, true, 300, 200, 560},
                              Case{ManageType::SetMaxSize, false, 350, 260, 560}}) {
        SCOPED_TRACE(std::to_string(limit.width));
        expect_done(measured(ManageType::SetSize, true, 400, 300));
        ASSERT_TRUE(eventually(
            [&] { return client_size(window_) == Extent(physical(400), physical(300)); }));
        const Extent at_limit{pixels_of(limit.logical, limit.width),
                              pixels_of(limit.logical, limit.height)};

        // The window goes to a new limit at once.
        expect_done(measured(limit.limit, limit.logical, limit.width, limit.height));
        ASSERT_TRUE(eventually([&] { return client_size(window_) == at_limit; }));

        // A size past it stays at it.
        expect_done(measured(ManageType::SetSize, true, limit.beyond, limit.beyond));
        ASSERT_TRUE(eventually([&] { return client_size(window_) == at_limit; }));

        // So does a size the system is asked for, through WM_GETMINMAXINFO.
        const SIZE past = outer_size(window_, physical(limit.beyond), physical(limit.beyond));
        ::SetWindowPos(window_, nullptr, 0, 0, past.cx, past.cy,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        ASSERT_TRUE(eventually([&] { return client_size(window_) == at_limit; }));
        MINMAXINFO limits{};
        ::SendMessageW(window_, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
        const SIZE outer_limit = outer_size(window_, at_limit.first, at_limit.second);
        const POINT& tracked =
            limit.limit == ManageType::SetMinSize ? limits.ptMinTrackSize : limits.ptMaxTrackSize;
        EXPECT_EQ(tracked.x, outer_limit.cx);
        EXPECT_EQ(tracked.y, outer_limit.cy);

        // No limit: the size is the page's again.
        expect_done(operation(limit.limit));
        expect_done(measured(ManageType::SetSize, true, limit.beyond, limit.beyond));
        ASSERT_TRUE(eventually([&] {
            return client_size(window_) == Extent(physical(limit.beyond), physical(limit.beyond));
        }));
    }
}

TEST_F(WindowOperations, FrameFlagsChangeTheStylesAroundTheSameClientArea) {
    struct Case {
        ManageType setter;
        ManageType getter;
        LONG_PTR style;
    };
    for (const Case& flag :
         {Case{ManageType::SetResizable, ManageType::IsResizable, WS_THICKFRAME},
          Case{ManageType::SetMaximizable, ManageType::IsMaximizable, WS_MAXIMIZEBOX},
          Case{ManageType::SetMinimizable, ManageType::IsMinimizable, WS_MINIMIZEBOX},
          Case{ManageType::SetDecorations, ManageType::IsDecorated, WS_CAPTION}}) {
        for (const bool on : {false, true}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(flag.setter)) + (on ? " on" : " off"));
            const Extent before = client_size(window_);
            expect_done(flagged(flag.setter, on));
            EXPECT_EQ(ask<bool>(flag.getter), on);
            EXPECT_EQ((style_of(window_) & flag.style) == flag.style, on);
            EXPECT_TRUE(eventually([&] { return client_size(window_) == before; }));
        }
    }
}

TEST_F(WindowOperations, FixedSizeAndFramelessWindowsHaveTheirOwnStyles) {
    expect_done(flagged(ManageType::SetResizable, false));
    EXPECT_EQ(style_of(window_) & WS_MAXIMIZEBOX, 0);
    EXPECT_TRUE(ask<bool>(ManageType::IsMaximizable));  // the page's flag stays
    expect_done(flagged(ManageType::SetResizable, true));
    EXPECT_NE(style_of(window_) & WS_MAXIMIZEBOX, 0);

    expect_done(flagged(ManageType::SetDecorations, false));
    EXPECT_NE(style_of(window_) & WS_POPUP, 0);
    EXPECT_EQ(style_of(window_) & WS_THICKFRAME, 0);
    EXPECT_TRUE(ask<bool>(ManageType::IsResizable));
}

TEST_F(WindowOperations, ClosableGraysTheSystemMenusCloseAcrossFrameChanges) {
    const auto close_grayed = [&] {
        return (::GetMenuState(::GetSystemMenu(window_, FALSE), SC_CLOSE, MF_BYCOMMAND) &
                MF_GRAYED) != 0;
    };
    expect_done(flagged(ManageType::SetClosable, false));
    EXPECT_FALSE(ask<bool>(ManageType::IsClosable));
    EXPECT_TRUE(close_grayed());
    expect_done(flagged(ManageType::SetDecorations, false));
    expect_done(flagged(ManageType::SetDecorations, true));
    EXPECT_TRUE(close_grayed());
    expect_done(flagged(ManageType::SetClosable, true));
    EXPECT_TRUE(ask<bool>(ManageType::IsClosable));
    EXPECT_FALSE(close_grayed());
}

TEST_F(WindowOperations, AlwaysOnTopIsTheTopmostStyle) {
    for (const bool on : {true, false, true}) {
        expect_done(flagged(ManageType::SetAlwaysOnTop, on));
        EXPECT_EQ((extended_style_of(window_) & WS_EX_TOPMOST) != 0, on);
    }
}

TEST_F(WindowOperations, ContentProtectionIsTheDisplayAffinityOrAnError) {
    const auto answer = run(flagged(ManageType::SetContentProtected, true));
    DWORD affinity = 0xFF;
    ASSERT_TRUE(::GetWindowDisplayAffinity(window_, &affinity));
    if (answer) {
        EXPECT_TRUE(affinity == 0x11 || affinity == WDA_MONITOR) << affinity;
    } else {
        // Wine keeps no affinity: the page hears that its content is not protected.
        EXPECT_TRUE(
            answer.error().starts_with("the window's content protection cannot be changed: "))
            << answer.error();
        EXPECT_EQ(affinity, static_cast<DWORD>(WDA_NONE));
    }
    expect_done(flagged(ManageType::SetContentProtected, false));
    ASSERT_TRUE(::GetWindowDisplayAffinity(window_, &affinity));
    EXPECT_EQ(affinity, static_cast<DWORD>(WDA_NONE));
}

TEST_F(WindowOperations, MaximizedAndMinimizedStatesFollowTheOperations) {
    struct Step {
        ManageType operation;
        bool maximized;
        bool minimized;
    };
    const Step steps[] = {
        {ManageType::Maximize, true, false},
        {ManageType::Unmaximize, false, false},
        {ManageType::ToggleMaximize, true, false},
        {ManageType::Minimize, false, true},
        {ManageType::Unminimize, true, false},  // back to maximized
        {ManageType::ToggleMaximize, false, false},
        {ManageType::Unmaximize, false, false},
        {ManageType::Minimize, false, true},
        {ManageType::Unminimize, false, false},
        {ManageType::ToggleMaximizeIfResizable, true, false},
        {ManageType::ToggleMaximizeIfResizable, false, false},
    };
    for (std::size_t at = 0; at < std::size(steps); ++at) {
        const Step& step = steps[at];
        SCOPED_TRACE("step " + std::to_string(at));
        expect_done(operation(step.operation));
        ASSERT_TRUE(eventually([&] {
            return (::IsZoomed(window_) != FALSE) == step.maximized &&
                   (::IsIconic(window_) != FALSE) == step.minimized;
        })) << "maximized "
            << ::IsZoomed(window_) << ", minimized " << ::IsIconic(window_);
        EXPECT_EQ(ask<bool>(ManageType::IsMaximized), step.maximized);
        EXPECT_EQ(ask<bool>(ManageType::IsMinimized), step.minimized);
    }
    expect_done(flagged(ManageType::SetResizable, false));
    expect_done(operation(ManageType::ToggleMaximizeIfResizable));
    EXPECT_FALSE(ask<bool>(ManageType::IsMaximized));
}

TEST_F(WindowOperations, TheTitleKeepsAnyText) {
    for (const std::string title : {"Zielzeit – Läufer ⏱ 終わり 🏁", "", "plain"}) {
        expect_done(named(ManageType::SetTitle, title));
        EXPECT_EQ(ask<std::string>(ManageType::Title), title);
        std::wstring shown(256, L'\0');
        shown.resize(static_cast<std::size_t>(::GetWindowTextW(window_, shown.data(), 256)));
        EXPECT_EQ(utf8_of(shown), title);
    }
}

// The colour bitmap's pixels of an icon, as BGRA rows from the top, and its side.
std::vector<std::uint32_t> icon_pixels(HICON icon, int& side) {
    ICONINFO parts{};
    if (!::GetIconInfo(icon, &parts)) return {};
    BITMAP bitmap{};
    ::GetObjectW(parts.hbmColor, sizeof(bitmap), &bitmap);
    side = bitmap.bmWidth;
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof(format.bmiHeader);
    format.bmiHeader.biWidth = bitmap.bmWidth;
    format.bmiHeader.biHeight = -bitmap.bmHeight;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(bitmap.bmWidth) * bitmap.bmHeight);
    HDC screen = ::GetDC(nullptr);
    ::GetDIBits(screen, parts.hbmColor, 0, static_cast<UINT>(bitmap.bmHeight), pixels.data(),
                &format, DIB_RGB_COLORS);
    ::ReleaseDC(nullptr, screen);
    ::DeleteObject(parts.hbmColor);
    ::DeleteObject(parts.hbmMask);
    return pixels;
}

bool reddish(std::uint32_t bgra) {
    return (bgra >> 16 & 0xFF) > 200 && (bgra & 0xFF) < 55;
}
bool bluish(std::uint32_t bgra) {
    return (bgra & 0xFF) > 200 && (bgra >> 16 & 0xFF) < 55;
}

// The PNG as the only image of an icon file.
std::vector<unsigned char> icon_file_of(const std::vector<unsigned char>& png) {
    constexpr unsigned char DIRECTORY = 22;  // the header and one entry
    const auto low = static_cast<unsigned char>(png.size());
    const auto high = static_cast<unsigned char>(png.size() >> 8);
    // An icon file of one image, 2×2 in 32 bits, its bytes right after the directory.
    std::vector<unsigned char> file = {0, 0,  1, 0,   1,    0, 2, 2,         0, 0, 1,
                                       0, 32, 0, low, high, 0, 0, DIRECTORY, 0, 0, 0};
    file.resize(DIRECTORY + png.size());
    std::ranges::copy(png, file.begin() + DIRECTORY);
    return file;
}

TEST_F(WindowOperations, IconsFromEveryKindOfImageReachTheWindowAtTheSystemsSizes) {
    const std::filesystem::path png_file =
        std::filesystem::temp_directory_path() / L"zelvarion-icon-test.png";
    {
        std::ofstream out(png_file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(RED_OVER_BLUE_PNG.data()),
                  static_cast<std::streamsize>(RED_OVER_BLUE_PNG.size()));
    }
    IconImage rgba{IconImage::Kind::Rgba, {}, {}, 2, 2};
    rgba.bytes = {255, 0, 0, 255, 255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255};
    const IconImage images[] = {
        rgba,
        IconImage{IconImage::Kind::FileBytes, {}, RED_OVER_BLUE_PNG, 0, 0},
        IconImage{IconImage::Kind::FileBytes, {}, icon_file_of(RED_OVER_BLUE_PNG), 0, 0},
        IconImage{IconImage::Kind::Path, utf8_of(png_file.wstring()), {}, 0, 0},
    };
    const UINT dpi = ::GetDpiForWindow(window_);
    HICON earlier = nullptr;
    for (const IconImage& image : images) {
        SCOPED_TRACE(static_cast<int>(image.kind));
        expect_done(with_icon(image));
        for (const auto& [which, metric] :
             {std::pair{ICON_BIG, SM_CXICON}, std::pair{ICON_SMALL, SM_CXSMICON}}) {
            auto icon = reinterpret_cast<HICON>(::SendMessageW(window_, WM_GETICON, which, 0));
            ASSERT_NE(icon, nullptr);
            int side = 0;
            const std::vector<std::uint32_t> pixels = icon_pixels(icon, side);
            ASSERT_EQ(side, ::GetSystemMetricsForDpi(metric, dpi));
            ASSERT_EQ(pixels.size(), static_cast<std::size_t>(side) * side);
            EXPECT_TRUE(reddish(pixels.front())) << std::hex << pixels.front();
            EXPECT_TRUE(bluish(pixels[static_cast<std::size_t>(side) * (side - 1)]))
                << std::hex << pixels[static_cast<std::size_t>(side) * (side - 1)];
        }
        // The icon replaced is destroyed.
        if (earlier != nullptr) {
            ICONINFO parts{};
            EXPECT_FALSE(::GetIconInfo(earlier, &parts));
        }
        earlier = reinterpret_cast<HICON>(::SendMessageW(window_, WM_GETICON, ICON_BIG, 0));
    }
    std::filesystem::remove(png_file);
}

TEST_F(WindowOperations, ImagesThatAreNoIconsAreRefused) {
    expect_error(
        with_icon(IconImage{IconImage::Kind::FileBytes, {}, {'G', 'I', 'F', '8', '9', 'a'}, 0, 0}),
        "invalid icon: the image is neither PNG nor ICO");
    expect_error(with_icon(IconImage{IconImage::Kind::FileBytes, {}, {0, 0, 1, 0, 0, 0}, 0, 0}),
                 "invalid icon: the icon file has no image");
    const auto missing =
        run(with_icon(IconImage{IconImage::Kind::Path, "Z:\\no\\such\\icon.png", {}, 0, 0}));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "invalid icon: the file Z:\\no\\such\\icon.png cannot be opened");
    EXPECT_EQ(::SendMessageW(window_, WM_GETICON, ICON_BIG, 0), 0);
}

TEST_F(WindowOperations, FullScreenCoversTheMonitorAndComesBackToTheFrame) {
    const RECT before = frame_of(window_);
    const LONG_PTR style = style_of(window_);
    expect_done(flagged(ManageType::SetFullscreen, true));
    EXPECT_TRUE(ask<bool>(ManageType::IsFullscreen));
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    ::GetMonitorInfoW(::MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor);
    EXPECT_TRUE(
        eventually([&] { return corners(frame_of(window_)) == corners(monitor.rcMonitor); }));
    EXPECT_NE(style_of(window_) & WS_POPUP, 0);
    EXPECT_EQ(style_of(window_) & WS_CAPTION, 0);

    expect_done(flagged(ManageType::SetFullscreen, false));
    EXPECT_FALSE(ask<bool>(ManageType::IsFullscreen));
    EXPECT_TRUE(eventually([&] { return corners(frame_of(window_)) == corners(before); }));
    EXPECT_EQ(style_of(window_) & (WS_OVERLAPPEDWINDOW | WS_POPUP),
              style & (WS_OVERLAPPEDWINDOW | WS_POPUP));
}

TEST_F(WindowOperations, TheCursorOverTheClientAreaIsThePagesChoice) {
    struct Case {
        const char* name;
        LPCWSTR system_cursor;  // nullptr: none
    };
    const auto cursor_over_client = [&] {
        ::SendMessageW(window_, WM_SETCURSOR, reinterpret_cast<WPARAM>(window_),
                       MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        return ::GetCursor();
    };
    for (const Case& cursor :
         {Case{"pointer", IDC_HAND}, Case{"text", IDC_IBEAM}, Case{"nwse-resize", IDC_SIZENWSE},
          Case{"none", nullptr}, Case{"default", IDC_ARROW}}) {
        SCOPED_TRACE(cursor.name);
        expect_done(named(ManageType::SetCursorIcon, cursor.name));
        const HCURSOR expected = cursor.system_cursor == nullptr
                                     ? nullptr
                                     : ::LoadCursorW(nullptr, cursor.system_cursor);
        EXPECT_EQ(cursor_over_client(), expected);
    }
    expect_done(named(ManageType::SetCursorIcon, "wait"));
    expect_error(named(ManageType::SetCursorIcon, "banana"),
                 "the cursor theme has no cursor banana");
    EXPECT_EQ(cursor_over_client(), ::LoadCursorW(nullptr, IDC_WAIT));

    expect_done(flagged(ManageType::SetCursorVisible, false));
    EXPECT_EQ(cursor_over_client(), nullptr);
    expect_done(flagged(ManageType::SetCursorVisible, true));
    EXPECT_EQ(cursor_over_client(), ::LoadCursorW(nullptr, IDC_WAIT));
}

TEST_F(WindowOperations, TheCursorIsPlacedInTheClientAreaAndKeptInIt) {
    expect_done(measured(ManageType::SetCursorPosition, true, 10, 20));
    POINT origin{0, 0};
    ::ClientToScreen(window_, &origin);
    EXPECT_TRUE(eventually([&] {
        POINT at{};
        return ::GetCursorPos(&at) && at.x == origin.x + physical(10) &&
               at.y == origin.y + physical(20);
    }));

    expect_done(flagged(ManageType::SetCursorGrab, true));
    RECT client{};
    ::GetClientRect(window_, &client);
    ::MapWindowPoints(window_, nullptr, reinterpret_cast<POINT*>(&client), 2);
    RECT clip{};
    ASSERT_TRUE(::GetClipCursor(&clip));
    EXPECT_EQ(corners(clip), corners(client));
    expect_done(flagged(ManageType::SetCursorGrab, false));
    ASSERT_TRUE(::GetClipCursor(&clip));
    const RECT desktop{
        ::GetSystemMetrics(SM_XVIRTUALSCREEN), ::GetSystemMetrics(SM_YVIRTUALSCREEN),
        ::GetSystemMetrics(SM_XVIRTUALSCREEN) + ::GetSystemMetrics(SM_CXVIRTUALSCREEN),
        ::GetSystemMetrics(SM_YVIRTUALSCREEN) + ::GetSystemMetrics(SM_CYVIRTUALSCREEN)};
    EXPECT_EQ(corners(clip), corners(desktop));
}

TEST_F(WindowOperations, SkippingTheTaskbarLeavesTheFrameAsItIs) {
    const LONG_PTR style = style_of(window_);
    const LONG_PTR extended = extended_style_of(window_);
    for (const bool skip : {true, false}) {
        expect_done(flagged(ManageType::SetSkipTaskbar, skip));
        EXPECT_EQ(style_of(window_), style);
        EXPECT_EQ(extended_style_of(window_), extended);
    }
}

TEST_F(WindowOperations, IgnoringTheCursorLetsItThroughAndUndoesOnlyWhatItAdded) {
    constexpr LONG_PTR THROUGH = WS_EX_TRANSPARENT | WS_EX_LAYERED;
    expect_done(flagged(ManageType::SetIgnoreCursorEvents, true));
    EXPECT_EQ(extended_style_of(window_) & THROUGH, THROUGH);
    expect_done(flagged(ManageType::SetIgnoreCursorEvents, false));
    EXPECT_EQ(extended_style_of(window_) & THROUGH, 0);
}

TEST_F(WindowOperations, DraggingNeedsAPressedButton) {
    // Nothing presses a button on the test's display.
    expect_error(operation(ManageType::StartDragging), "no mouse button was pressed in the window");
}

TEST_F(WindowOperations, MonitorsAreTheSystemsWithThePrimaryAtTheOrigin) {
    const auto monitors = ask<std::vector<MonitorInfo>>(ManageType::AvailableMonitors);
    ASSERT_FALSE(monitors.empty());
    const auto current = ask<std::optional<MonitorInfo>>(ManageType::CurrentMonitor);
    const auto primary = ask<std::optional<MonitorInfo>>(ManageType::PrimaryMonitor);
    ASSERT_TRUE(current && primary);
    // The window is on the primary monitor, which is all of the primary screen.
    for (const MonitorInfo* monitor : {&*current, &*primary}) {
        ASSERT_TRUE(monitor->name.has_value());
        EXPECT_TRUE(monitor->name->starts_with("\\\\.\\DISPLAY")) << *monitor->name;
        EXPECT_EQ(monitor->position.x, 0);
        EXPECT_EQ(monitor->position.y, 0);
        EXPECT_EQ(monitor->size.width, ::GetSystemMetrics(SM_CXSCREEN));
        EXPECT_EQ(monitor->size.height, ::GetSystemMetrics(SM_CYSCREEN));
        EXPECT_DOUBLE_EQ(monitor->scale, scale_);
    }
    EXPECT_EQ(current->name, primary->name);
    EXPECT_EQ(
        std::ranges::count_if(
            monitors, [&](const MonitorInfo& monitor) { return monitor.name == primary->name; }),
        1);
}

TEST_F(WindowOperations, CenteringPutsTheFrameInTheMiddleOfTheWorkArea) {
    expect_done(operation(ManageType::Center));
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    ::GetMonitorInfoW(::MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT& work = monitor.rcWork;
    EXPECT_TRUE(eventually([&] {
        const RECT frame = frame_of(window_);
        return std::abs((frame.left - work.left) - (work.right - frame.right)) <= 1 &&
               std::abs((frame.top - work.top) - (work.bottom - frame.bottom)) <= 1;
    }));
}

TEST_F(WindowOperations, ShownHiddenAndFocused) {
    expect_done(operation(ManageType::Hide));
    EXPECT_FALSE(ask<bool>(ManageType::IsVisible));
    EXPECT_FALSE(::IsWindowVisible(window_));
    // Read before the display's focus events run: a late one of the hidden window may take the
    // focus back to the desktop, which is the display's doing, not the operation's.
    ASSERT_TRUE(carry_out_operation(window_, extras_, operation(ManageType::SetFocus), ports_));
    EXPECT_EQ(::GetForegroundWindow(), window_);
    const auto focused =
        carry_out_operation(window_, extras_, operation(ManageType::IsFocused), ports_);
    ASSERT_TRUE(focused.has_value());
    ASSERT_TRUE(std::holds_alternative<bool>(*focused));
    EXPECT_TRUE(std::get<bool>(*focused));
    EXPECT_TRUE(ask<bool>(ManageType::IsVisible));
}

TEST_F(WindowOperations, TheThemeIsTheWindowsOwnOrTheSystems) {
    EXPECT_EQ(ask<ThemeName>(ManageType::Theme),
              system_prefers_dark() ? ThemeName::Dark : ThemeName::Light);
    for (const ThemeName own : {ThemeName::Dark, ThemeName::Light}) {
        extras_.theme = own;
        EXPECT_EQ(ask<ThemeName>(ManageType::Theme), own);
    }
}

TEST_F(WindowOperations, CloseAndPrintGoToTheShell) {
    expect_done(operation(ManageType::Close));
    EXPECT_EQ(closes_, 1);
    EXPECT_TRUE(::IsWindow(window_));  // the shell ends it, after the answer
    expect_done(operation(ManageType::Print));
    EXPECT_EQ(prints_, 1);
}

}  // namespace
}  // namespace zelvarion::webview::win32
