// The window shell on Windows: WebView2 in a single-threaded COM apartment on the main thread,
// one top-level window and one controller per window, the thread's messages as the event loop.
#include <windows.h>
#include <objbase.h>
#include <ole2.h>
#include <shobjidl.h>

#include "config/app_origin.h"
#include "platform/app_response.h"
#include "platform/notice.h"
#include "platform/os.h"
#include "platform/webview.h"
#include "platform/webview2/webview2_environment.h"
#include "platform/webview2/webview2_view.h"
#include "platform/webview2/win32_event_loop.h"
#include "platform/webview2/win32_window_operations.h"
#include "platform/webview2/win32_window_setup.h"
#include "platform/window_table.h"
#include "platform/window_theme.h"
#include "platform/windows/wide_text.h"

namespace zelvarion::webview {
namespace {

using os::win32::wide_of;
using win32::ComReference;

constexpr const wchar_t* WINDOW_CLASS = L"ZelvarionWindow";
// The icon group of the program's resources.
constexpr WORD ICON_GROUP = 32512;
// The taskbar groups a running window with a pinned shortcut only when both carry the same
// application user model id: the installer's Start menu shortcut carries this one.
constexpr const wchar_t* APP_USER_MODEL_ID = L"Zelvarion.Zelvarion";

class Win32Shell;

struct ShellWindow {
    Win32Shell* shell = nullptr;
    WindowId id = 0;
    std::string label;
    config::WindowRecord record;
    HWND window = nullptr;
    std::unique_ptr<win32::WebView2View> view;
    win32::WindowExtras extras;
    std::string last_url;  // what a new view shows when the browser process had to be replaced
    int browser = 0;       // the environment generation its view was made from
};

WindowEvent event_of(WindowEventKind kind) {
    WindowEvent event{};
    event.kind = kind;
    return event;
}

class Win32Shell final : public Shell {
  public:
    Win32Shell(ShellSettings settings, ShellClient& client,
               ComReference<ICoreWebView2Environment> environment)
        : settings_(std::move(settings)), client_(client), environment_(std::move(environment)) {
        listen_to_browser_exit();
    }
    ~Win32Shell() override = default;

    std::expected<void, std::string> set_up();

    std::expected<WindowHandle, std::string> create_window(const config::WindowRecord& record,
                                                           const std::string& first_url) override;
    std::optional<WindowHandle> find_window(std::string_view label) override {
        return windows_.handle(label, loop_);
    }
    std::vector<std::string> window_labels() override { return windows_.labels(); }
    std::optional<std::string> window_url(WindowId id) override;
    std::optional<std::string> window_label(WindowId id) override { return windows_.label_of(id); }
    std::expected<WindowAnswer, std::string> manage_window(WindowId id,
                                                           const WindowOperation&) override;
    void show_notice(WindowId owner, const std::string& title, const std::string& message,
                     const std::optional<std::string>& button, const NoticeLook& look) override;
    void set_notice_message(const std::string& message) override { notice_->set_message(message); }
    void close_notice() override { notice_->close(); }
    void run() override;
    std::shared_ptr<EventLoop> loop() override { return loop_; }

    LRESULT handle_message(ShellWindow& window, UINT message, WPARAM wide, LPARAM parameter);

  private:
    WindowHandle handle_of(const ShellWindow& window) const {
        return WindowHandle(loop_, window.id, window.label);
    }
    void emit(ShellWindow& window, WindowEvent& event) {
        client_.on_window_event(handle_of(window), event);
    }
    std::expected<void, win32::CreationFailure> make_view(ShellWindow& window);
    std::expected<void, std::string> give_view(WindowId id);
    std::expected<void, win32::CreationFailure> start_new_environment();
    void listen_to_browser_exit();
    void browser_lost(int generation);
    void browser_exited(int generation);
    void renew_environment();
    void give_new_views(int lost);
    void request_close(ShellWindow& window);
    void theme_changed();
    void share_page_theme();
    void carry_out(WindowId id, WindowRequest request);

    ShellSettings settings_;
    ShellClient& client_;
    ComReference<ICoreWebView2Environment> environment_;
    // Each environment made is one generation; a lost browser process takes every web view of
    // its generation, and one new environment serves them all.
    int generation_ = 1;
    bool generation_lost_ = false;    // a web view of the current generation lost its browser
    bool generation_exited_ = false;  // the runtime says that browser's processes are gone
    bool waits_for_exit_ = false;     // the runtime reports the exit (ICoreWebView2Environment5)
    std::shared_ptr<win32::Win32EventLoop> loop_;
    // The last window quits the loop that set_up makes.
    WindowTable<ShellWindow> windows_{[this] { loop_->quit(); }};
    bool system_dark_ = false;
    // The scheme given to the current environment's profile; nothing before the first.
    std::optional<std::optional<ThemeName>> page_theme_;
    std::optional<Notice> notice_;  // made with the loop
};

LRESULT CALLBACK window_procedure(HWND handle, UINT message, WPARAM wide, LPARAM parameter) {
    if (message == WM_NCCREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(parameter);
        ::SetWindowLongPtrW(handle, GWLP_USERDATA,
                            reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
    }
    auto* window = reinterpret_cast<ShellWindow*>(::GetWindowLongPtrW(handle, GWLP_USERDATA));
    if (window == nullptr || window->window == nullptr) {
        return ::DefWindowProcW(handle, message, wide, parameter);
    }
    return window->shell->handle_message(*window, message, wide, parameter);
}

std::expected<void, std::string> Win32Shell::set_up() {
    auto loop = win32::Win32EventLoop::create(
        [this](WindowId id, WindowRequest request) { carry_out(id, std::move(request)); },
        settings_.join_scripts);
    if (!loop) return std::unexpected(loop.error());
    loop_ = std::move(*loop);
    notice_.emplace(loop_, settings_.notice_close_button);

    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = instance;
    window_class.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(ICON_GROUP));
    window_class.hIconSm = window_class.hIcon;
    window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    window_class.lpszClassName = WINDOW_CLASS;
    if (::RegisterClassExW(&window_class) == 0 && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        return std::unexpected("the window class cannot be registered: " +
                               os::os_error_text(static_cast<int>(::GetLastError())));
    }
    system_dark_ = win32::system_prefers_dark();
    return {};
}

std::expected<void, win32::CreationFailure> Win32Shell::make_view(ShellWindow& window) {
    const WindowId id = window.id;
    win32::ViewEvents events;
    events.committed = [this, id](const std::string& url) {
        ShellWindow* found = windows_.find(id);
        if (found == nullptr) return;
        found->last_url = url;
        client_.on_page_committed(handle_of(*found), url);
    };
    events.load_failed = [this, id](const std::string& url, const LoadFailure& failure) {
        ShellWindow* found = windows_.find(id);
        // The runtime shows its own error page in any case; the shell may replace it.
        if (found != nullptr) client_.on_load_failed(handle_of(*found), url, failure);
    };
    events.render_process_gone = [this, id] {
        ShellWindow* found = windows_.find(id);
        if (found != nullptr)
            client_.on_web_process_ended(handle_of(*found), WebProcessEnd::Crashed);
    };
    events.render_process_unresponsive = [this, id] {
        ShellWindow* found = windows_.find(id);
        if (found != nullptr) client_.on_web_process_unresponsive(handle_of(*found));
    };
    events.browser_process_gone = [this, generation = generation_] {
        // Not while the dead view's own handler runs: the view goes with the replacement.
        loop_->post([this, generation] { browser_lost(generation); });
    };
    events.close_requested = [this, id] {
        // After the runtime's handler: the window and its view may go on the answer.
        loop_->post([this, id] {
            if (ShellWindow* found = windows_.find(id)) request_close(*found);
        });
    };
    events.new_window_requested = [this, id](const std::string& url, bool user) {
        ShellWindow* found = windows_.find(id);
        if (found != nullptr) client_.on_new_window_requested(handle_of(*found), url, user);
    };
    events.message = [this, id](PostedText text) {
        ShellWindow* found = windows_.find(id);
        if (found != nullptr) client_.on_page_message(handle_of(*found), std::move(text));
    };
    events.serve = [this](std::string_view address) {
        return app_response(settings_.pages, address);
    };
    std::string script = client_.injected_script(handle_of(window), window.record);
    // The runtime is waited for through the thread's messages, in which the window may be
    // closed and the environment renewed: what the view is made from is taken now, and the
    // window is looked up again after.
    const config::WindowRecord record = window.record;
    const ComReference<ICoreWebView2Environment> environment = environment_;
    const int generation = generation_;
    auto view = win32::WebView2View::create(
        environment, window.window,
        win32::ViewSetup{&record, std::move(script), settings_.autoplay, std::move(events)});
    if (!view) return std::unexpected(view.error());
    ShellWindow* made_for = windows_.find(id);
    if (made_for == nullptr) {
        return std::unexpected(win32::CreationFailure{
            "the window was closed while its web view was made", std::nullopt});
    }
    made_for->view = std::move(*view);
    made_for->browser = generation;
    made_for->view->set_page_cursor(win32::page_cursor(made_for->extras));
    return {};
}

// A failed creation is tried once more from a new environment, as the runtime advises: after an
// update the old environment's version may be gone, and a new one takes the latest.
std::expected<void, std::string> Win32Shell::give_view(WindowId id) {
    ShellWindow* window = windows_.find(id);
    if (window == nullptr) return std::unexpected(std::string("the window was closed"));
    auto made = make_view(*window);
    if (made) return {};
    if (windows_.find(id) == nullptr || !win32::worth_a_new_environment(made.error())) {
        return std::unexpected(made.error().description);
    }
    if (auto fresh = start_new_environment(); !fresh) {
        return std::unexpected(
            made.error().description +
            "; a new environment cannot be made either: " + fresh.error().description);
    }
    window = windows_.find(id);
    if (window == nullptr) {
        return std::unexpected(std::string("the window was closed while its web view was made"));
    }
    auto again = make_view(*window);
    if (!again) {
        return std::unexpected(again.error().description + " (tried again with a new environment)");
    }
    return {};
}

// The web views made before keep the environment they were made from; the windows made from
// now on, and those of a lost browser, get this one.
std::expected<void, win32::CreationFailure> Win32Shell::start_new_environment() {
    auto environment =
        win32::create_environment(settings_.data_folder_name, settings_.browser_arguments);
    if (!environment) return std::unexpected(environment.error());
    environment_ = std::move(*environment);
    page_theme_.reset();
    ++generation_;
    generation_lost_ = false;
    generation_exited_ = false;
    listen_to_browser_exit();
    return {};
}

void Win32Shell::listen_to_browser_exit() {
    const int generation = generation_;
    waits_for_exit_ = win32::listen_to_browser_exit(environment_, [this, generation] {
        loop_->post([this, generation] { browser_exited(generation); });
    });
}

// Every web view of the lost browser reports it; the first report starts the renewal. Until
// the runtime says the old browser's processes are gone (and with them their hold on the data
// folder), a new environment would share that folder with them. The browser of an environment
// made before the current one has a younger one to take its windows.
void Win32Shell::browser_lost(int generation) {
    if (generation < generation_) {
        give_new_views(generation);
        return;
    }
    if (generation != generation_ || generation_lost_) return;
    generation_lost_ = true;
    if (generation_exited_ || !waits_for_exit_) renew_environment();
}

void Win32Shell::browser_exited(int generation) {
    if (generation != generation_ || generation_exited_) return;
    generation_exited_ = true;
    if (generation_lost_) renew_environment();
}

void Win32Shell::renew_environment() {
    const int lost = generation_;
    for (ShellWindow& window : windows_.windows()) {
        if (window.browser == lost) window.view.reset();
    }
    // Without a new environment the windows of the lost browser get none either.
    (void)start_new_environment();
    give_new_views(lost);
}

void Win32Shell::give_new_views(int lost) {
    std::vector<WindowId> ids;
    for (ShellWindow& window : windows_.windows()) {
        if (window.browser == lost) {
            window.view.reset();
            window.browser = 0;  // on its way to a new view: a second report finds it taken
            ids.push_back(window.id);
        }
    }
    // The waits for the runtime ran the thread's messages: each window is looked up afresh.
    for (const WindowId id : ids) {
        ShellWindow* window = windows_.find(id);
        if (window == nullptr) continue;
        const bool current = generation_ != lost;
        if (auto view = current ? give_view(id)
                                : std::expected<void, std::string>(std::unexpected(
                                      std::string("no new environment could be made")));
            !view) {
            // A window that cannot show anything says why and goes; the question would ask
            // about a window that is blank.
            if (ShellWindow* left = windows_.find(id)) {
                os::write_stderr("The window \"" + left->label +
                                 "\" has no web view and is closed: " + view.error() + "\n");
                ::DestroyWindow(left->window);
            }
            continue;
        }
        window = windows_.find(id);
        if (window == nullptr || !window->view) continue;
        share_page_theme();
        window->view->navigate(window->last_url.empty() ? config::app_origin_root()
                                                        : window->last_url);
        client_.on_web_process_ended(handle_of(*window), WebProcessEnd::BrowserLost);
    }
}

std::expected<WindowHandle, std::string> Win32Shell::create_window(
    const config::WindowRecord& record, const std::string& first_url) {
    if (auto refusal = windows_.label_refusal(record.label)) return std::unexpected(*refusal);
    auto window = std::make_unique<ShellWindow>();
    window->shell = this;
    window->id = windows_.new_id();
    window->label = record.label;
    window->record = record;
    window->extras = win32::extras_of(record);
    ShellWindow* raw = window.get();

    const win32::WindowStyles styles = win32::window_styles(record);
    HWND made =
        ::CreateWindowExW(styles.extended, WINDOW_CLASS, wide_of(record.title).c_str(),
                          styles.style, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                          nullptr, nullptr, ::GetModuleHandleW(nullptr), raw);
    if (made == nullptr) {
        return std::unexpected("the window cannot be made: " +
                               os::os_error_text(static_cast<int>(::GetLastError())));
    }
    raw->window = made;
    windows_.add(std::move(window));
    win32::place_window(made, record);
    win32::set_frame_theme(made, window_theme(raw->extras.theme, system_dark_));

    const WindowId id = raw->id;
    if (auto view = give_view(id); !view) {
        if (ShellWindow* left = windows_.find(id)) {
            // Never known to the core: it hears nothing of this window's end.
            left->window = nullptr;
            ::DestroyWindow(made);
            windows_.forget(id);
        }
        return std::unexpected(view.error());
    }
    raw = windows_.find(id);
    if (raw == nullptr)
        return std::unexpected(std::string("the window was closed while it was made"));
    share_page_theme();
    raw->view->navigate(first_url);
    win32::show_window(made, record, raw->extras);
    return handle_of(*raw);
}

void Win32Shell::request_close(ShellWindow& window) {
    bool prevent = false;
    WindowEvent event = event_of(WindowEventKind::CloseRequested);
    event.prevent_close = &prevent;
    const WindowId id = window.id;
    emit(window, event);
    if (prevent) return;
    if (ShellWindow* found = windows_.find(id)) ::DestroyWindow(found->window);
}

LRESULT Win32Shell::handle_message(ShellWindow& window, UINT message, WPARAM wide,
                                   LPARAM parameter) {
    switch (message) {
        case WM_CLOSE:
            request_close(window);
            return 0;
        case WM_DESTROY: {
            WindowEvent event = event_of(WindowEventKind::Destroyed);
            emit(window, event);
            window.view.reset();  // the controller goes before its window
            return 0;
        }
        case WM_NCDESTROY: {
            HWND handle = window.window;
            ::SetWindowLongPtrW(handle, GWLP_USERDATA, 0);
            windows_.forget(window.id);  // the window's record goes with it
            share_page_theme();
            return ::DefWindowProcW(handle, message, wide, parameter);
        }
        case WM_SIZE: {
            if (window.view) {
                window.view->set_visible(wide != SIZE_MINIMIZED);
                if (wide != SIZE_MINIMIZED) window.view->fit_to_parent();
            }
            WindowEvent event = event_of(WindowEventKind::Resized);
            event.width = LOWORD(parameter);
            event.height = HIWORD(parameter);
            emit(window, event);
            return 0;
        }
        case WM_MOVE: {
            if (window.view) window.view->parent_moved();
            RECT frame{};
            ::GetWindowRect(window.window, &frame);
            WindowEvent event = event_of(WindowEventKind::Moved);
            event.x = frame.left;
            event.y = frame.top;
            emit(window, event);
            return 0;
        }
        case WM_ACTIVATE: {
            const bool active = LOWORD(wide) != WA_INACTIVE;
            if (active && window.view) window.view->focus();
            WindowEvent event =
                event_of(active ? WindowEventKind::Focused : WindowEventKind::Blurred);
            emit(window, event);
            return 0;
        }
        case WM_GETMINMAXINFO:
            win32::apply_size_limits(window.window, window.extras,
                                     *reinterpret_cast<MINMAXINFO*>(parameter));
            return 0;
        case WM_SETCURSOR:
            if (win32::set_window_cursor(window.extras, parameter)) return TRUE;
            break;
        case WM_DPICHANGED: {
            const auto* suggested = reinterpret_cast<const RECT*>(parameter);
            ::SetWindowPos(window.window, nullptr, suggested->left, suggested->top,
                           suggested->right - suggested->left, suggested->bottom - suggested->top,
                           SWP_NOZORDER | SWP_NOACTIVATE);
            RECT client{};
            ::GetClientRect(window.window, &client);
            WindowEvent event = event_of(WindowEventKind::ScaleChanged);
            event.scale = HIWORD(wide) / 96.0;
            event.width = client.right;
            event.height = client.bottom;
            emit(window, event);
            return 0;
        }
        case WM_SETTINGCHANGE:
            if (parameter != 0 && std::wstring_view(reinterpret_cast<const wchar_t*>(parameter)) ==
                                      L"ImmersiveColorSet") {
                theme_changed();
            }
            break;
        default:
            break;
    }
    return ::DefWindowProcW(window.window, message, wide, parameter);
}

// Every window's web view is of the one profile, whose scheme is the pages' in all of them; the
// frame alone carries a window's own theme where the windows differ.
void Win32Shell::share_page_theme() {
    std::vector<std::optional<ThemeName>> themes;
    win32::WebView2View* any_view = nullptr;
    for (ShellWindow& window : windows_.windows()) {
        if (!window.view) continue;
        themes.push_back(window.extras.theme);
        if (window.browser == generation_) any_view = window.view.get();
    }
    const std::optional<ThemeName> shared = shared_page_theme(themes);
    if (any_view == nullptr || (page_theme_.has_value() && *page_theme_ == shared)) return;
    any_view->set_page_theme(shared);
    page_theme_ = shared;
}

void Win32Shell::theme_changed() {
    const bool was_dark = system_dark_;
    system_dark_ = win32::system_prefers_dark();
    for (const WindowId id : windows_.ids()) {
        ShellWindow* window = windows_.find(id);
        if (window == nullptr) continue;
        const auto heard = theme_change_heard(window->extras.theme, was_dark, system_dark_);
        if (!heard) continue;
        win32::set_frame_theme(window->window, *heard);
        WindowEvent event = event_of(WindowEventKind::ThemeChanged);
        event.dark = *heard == ThemeName::Dark;
        emit(*window, event);
    }
}

std::optional<std::string> Win32Shell::window_url(WindowId id) {
    ShellWindow* window = windows_.find(id);
    if (window == nullptr) return std::nullopt;
    return window->view ? window->view->source() : std::string();
}

std::expected<WindowAnswer, std::string> Win32Shell::manage_window(
    WindowId id, const WindowOperation& operation) {
    ShellWindow* window = windows_.find(id);
    if (window == nullptr) return std::unexpected(std::string("the window is gone"));
    win32::OperationPorts ports;
    ports.close = [this, id] {
        // Posted: the window's record, extras included, goes with it, and the answer comes first.
        loop_->post([this, id] {
            if (ShellWindow* found = windows_.find(id)) ::DestroyWindow(found->window);
        });
    };
    ports.print = [window] {
        if (window->view) window->view->execute_script("window.print()", {});
    };
    ports.cursor_changed = [window] {
        if (window->view) window->view->set_page_cursor(win32::page_cursor(window->extras));
    };
    auto answer = win32::carry_out_operation(window->window, window->extras, operation, ports);
    // A page's focus request also brings the window's open notice forward, as the shell's does.
    if (answer && operation.type == ManageType::SetFocus)
        (void)notice_->bring_forward(window->window);
    return answer;
}

void Win32Shell::carry_out(WindowId id, WindowRequest request) {
    ShellWindow* window = windows_.find(id);
    if (window == nullptr) {
        if (request.done) request.done(false);
        return;
    }
    switch (request.kind) {
        case WindowRequest::Kind::Maximize:
            ::ShowWindow(window->window, SW_MAXIMIZE);
            break;
        case WindowRequest::Kind::Focus:
            if (::IsIconic(window->window)) ::ShowWindow(window->window, SW_RESTORE);
            ::SetForegroundWindow(window->window);
            // The task dialog has no owner to bring along, so the window comes first.
            (void)notice_->bring_forward(window->window);
            break;
        case WindowRequest::Kind::Close:
            ::DestroyWindow(window->window);
            break;
        case WindowRequest::Kind::Load:
            if (window->view) window->view->navigate(request.script);
            break;
        case WindowRequest::Kind::Reload:
            if (window->view) window->view->reload();
            break;
        case WindowRequest::Kind::EvaluateScript:
            if (!window->view) {
                if (request.done) request.done(false);
                break;
            }
            window->view->execute_script(request.script, std::move(request.done));
            break;
    }
}

void Win32Shell::show_notice(WindowId owner, const std::string& title, const std::string& message,
                             const std::optional<std::string>& button, const NoticeLook& look) {
    ShellWindow* window = windows_.find(owner);
    if (window == nullptr) return;
    notice_->show(
        window->window, title, message, button, [&client = client_] { client.on_notice_button(); },
        look);
}

void Win32Shell::run() {
    windows_.run([this] { loop_->run(); });
    loop_->stop_accepting();
}

}  // namespace

std::expected<std::unique_ptr<Shell>, std::string> Shell::create(ShellSettings settings,
                                                                 ShellClient& client) {
    // Sizes in the record are logical pixels; each window scales them by its monitor's DPI.
    ::SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    // Before the first window: the id is the process's from then on. Without it the taskbar
    // only shows another button, so a failure is no reason to stop.
    ::SetCurrentProcessExplicitAppUserModelID(APP_USER_MODEL_ID);
    // A single-threaded apartment with OLE, which drag and drop needs.
    const HRESULT apartment = ::OleInitialize(nullptr);
    if (FAILED(apartment)) {
        return std::unexpected("the main thread cannot enter a COM apartment: " +
                               win32::hresult_text(apartment));
    }
    auto environment =
        win32::create_environment(settings.data_folder_name, settings.browser_arguments);
    // Once more where the runtime's answer leaves hope, as for a web view.
    if (!environment && win32::worth_a_new_environment(environment.error())) {
        environment =
            win32::create_environment(settings.data_folder_name, settings.browser_arguments);
    }
    if (!environment) {
        // A windowed program's report on standard error reaches nobody who double-clicked it.
        if (win32::runtime_missing(environment.error())) {
            ::MessageBoxW(nullptr, wide_of(settings.runtime_missing.message).c_str(),
                          wide_of(settings.runtime_missing.title).c_str(),
                          MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
        }
        return std::unexpected(environment.error().description);
    }
    auto shell = std::make_unique<Win32Shell>(std::move(settings), client, std::move(*environment));
    if (auto ready = shell->set_up(); !ready) return std::unexpected(ready.error());
    return shell;
}

}  // namespace zelvarion::webview
