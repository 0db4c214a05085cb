// The window toolkit and web view as the core sees them: one event loop on the main thread,
// windows with web views, weak window handles that post to the loop, the app origin, the page
// message channel, script evaluation and an ownerless question box.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/window_record.h"
#include "downloads/download_outcome.h"
#include "platform/posted_text.h"
#include "platform/window_operations.h"

namespace zelvarion::webview {

using WindowId = std::uint64_t;

class EventLoop;

// A weak, cloneable handle on one window. Every request is posted to the event loop and carried
// out there in posting order; once the window is gone the requests have no effect.
class WindowHandle {
  public:
    WindowHandle(std::shared_ptr<EventLoop> loop, WindowId id, std::string label);

    WindowId id() const { return id_; }
    const std::string& label() const { return label_; }
    const std::shared_ptr<EventLoop>& loop() const { return loop_; }

    // Each yields false when the event loop no longer takes requests.
    bool maximize() const;
    bool set_focus() const;
    bool close() const;  // destroys the window without a close request
    bool evaluate_script(std::string script) const;
    bool load(std::string url) const;  // a top-level navigation to url
    bool reload() const;

  private:
    std::shared_ptr<EventLoop> loop_;
    WindowId id_;
    std::string label_;
};

enum class WindowEventKind {
    CloseRequested,
    Destroyed,
    Resized,
    Moved,
    Focused,
    Blurred,
    ThemeChanged,
    FileDropped,
    FileDropHovered,    // files from outside are dragged over the window
    FileDropCancelled,  // ... and left it without being dropped
    ScaleChanged,
};

struct WindowEvent {
    WindowEventKind kind;
    // Only for CloseRequested: set by a hook to keep the window open.
    bool* prevent_close = nullptr;
    std::int64_t width = 0, height = 0;  // Resized, ScaleChanged (physical pixels)
    std::int64_t x = 0, y = 0;           // Moved (physical pixels)
    bool dark = false;                   // ThemeChanged
    std::vector<std::string> paths;      // FileDropped, FileDropHovered
    double scale = 1.0;                  // ScaleChanged
};

// A page served at the app origin.
struct ServedPage {
    std::string body;
    std::string media_type;
};
using PageSource = std::function<std::optional<ServedPage>(std::string_view path)>;

// Why a top-level page did not load.
struct LoadFailure {
    enum class Kind {
        Cancelled,    // another navigation or a stop took its place
        Interrupted,  // not shown by decision (a download, a refused policy)
        NotReached,   // the address did not answer: refused, reset, no answer, name unknown
        // The server may well have answered, but the engine shows nothing of it: a certificate
        // it does not trust, credentials it lacks, an address it refused to load.
        Refused,
    } kind;
    std::string description;  // the engine's words
};

// Why a window's web process ended. BrowserLost: the engine's browser process went, and the
// shell restores the window's page in a new web view itself.
enum class WebProcessEnd { Crashed, OutOfMemory, EndedByShell, BrowserLost };

// A key press the page did not consume, or a turn of the mouse wheel with Ctrl held (which the
// window takes before the page, as the engine would scroll with it), with the modifiers held.
struct BrowserInput {
    // A key: the character it types, as the page's KeyboardEvent.key has it ("+", "R"), or its
    // name where it types none ("F5"). Empty for the wheel.
    std::string key;
    double wheel = 0;  // the wheel: notches turned, negative away from the user
    bool control = false, shift = false, alt = false, super = false;
};

// What the window does with an input the core took.
struct BrowserAction {
    enum class Kind { SetZoom, Reload, Print } kind;
    double zoom = 1.0;  // SetZoom: the page's zoom factor
};

// What a window shell reports to the program: made before the shell and handed to it, it
// outlives the shell. Every report comes on the event-loop thread, once the window it names has
// been asked for (never from Shell::create). One member per report; where a default is given, a
// client that leaves it out gets the engine's own behaviour.
class ShellClient {
  public:
    virtual ~ShellClient() = default;

    virtual void on_window_event(const WindowHandle& window, WindowEvent& event) = 0;
    // The window's top-level document has changed to the one at url.
    virtual void on_page_committed(const WindowHandle& window, std::string_view url) = 0;
    // A top-level page failed to load; true when the shell shows something else, so the
    // engine's own error page is not shown.
    virtual bool on_load_failed(const WindowHandle& window, std::string_view url,
                                const LoadFailure& failure) {
        (void)window, (void)url, (void)failure;
        return false;
    }
    // The process that renders the window's pages ended; the window shows nothing until it is
    // reloaded.
    virtual void on_web_process_ended(const WindowHandle& window, WebProcessEnd why) = 0;
    // The process that renders the window's pages has not answered for a while (a script that
    // runs long); the page is alive and may answer again.
    virtual void on_web_process_unresponsive(const WindowHandle& window) { (void)window; }
    // A text the page posted on the message channel.
    virtual void on_page_message(const WindowHandle& window, PostedText text) = 0;
    // A download started by a page of the window has ended, saved or not.
    virtual void on_download_ended(const WindowHandle& window,
                                   const downloads::DownloadOutcome& outcome) {
        (void)window, (void)outcome;
    }
    // The button of the open notice was clicked.
    virtual void on_notice_button() {}
    // A page of the window asked for a new window (a link with target "_blank", window.open) to
    // show url; user_gesture: the engine says a user's click or key started it. The window shell
    // makes no window of it.
    virtual void on_new_window_requested(const WindowHandle& window, std::string_view url,
                                         bool user_gesture) {
        (void)window, (void)url, (void)user_gesture;
    }
    // An input of the window the page left alone; the action the window carries out at once,
    // or nullopt to pass it on.
    virtual std::optional<BrowserAction> on_browser_input(const WindowHandle& window,
                                                          const BrowserInput& input) {
        (void)window, (void)input;
        return std::nullopt;
    }
    // The script every top-level document of the window gets before its own script runs;
    // asked as the window's web view is made.
    virtual std::string injected_script(const WindowHandle& window,
                                        const config::WindowRecord& record) = 0;
};

// The pages that play sound without a user gesture; pages of any other origin keep the
// engine's rule.
struct AutoplayPages {
    std::vector<std::string> origins;  // "scheme://host[:port]", for engines that take a list
    std::function<bool(std::string_view address)> includes;
};

// How a notice appears, as the core decides it.
struct NoticeLook {
    enum class Sign { Information, Warning };
    // Beside the window, where the system places a window's dialog, or at the top corner of
    // the window's page, where browsers show their downloads.
    enum class Place { BesideWindow, TopCorner };
    Sign sign = Sign::Warning;
    Place place = Place::BesideWindow;
    // Closes by itself this long after it appeared, and never while the pointer is on it (the
    // time starts again once the pointer has left); empty: open until it is closed.
    std::optional<std::chrono::milliseconds> closes_after;
};

// A message for the user where the shell cannot be made.
struct FailureNotice {
    std::string title;
    std::string message;
};

struct ShellSettings {
    std::string app_scheme;        // the app origin's scheme, e.g. "kovra"
    std::string data_folder_name;  // the web view's data folder below the user data folder
    // Extra command-line arguments for the browser every window's web view shares; only WebView2
    // takes them.
    std::optional<std::string> browser_arguments;
    std::span<const unsigned char> default_icon_png;
    // Shown, in a message box the user confirms, before create fails because the web view's
    // runtime is not installed (only WebView2 is installed apart from the program).
    FailureNotice runtime_missing;
    // The label of every notice's button that closes it.
    std::string notice_close_button;
    PageSource pages;
    // The watch of a top-level document's link clicks, for a web view that fetches plain links
    // as downloads first (WebKitGTK); run in a script world of its own.
    std::string link_watch_script;
    AutoplayPages autoplay;
    // Scripts queued one after another for the same window, as one script that runs each as
    // its own evaluation would; unset, each is evaluated alone. A rule of the page scripts, not
    // a report: it is given like the pages are.
    std::function<std::string(std::span<const std::string>)> join_scripts;
};

class Shell {
  public:
    // Creates the event loop on the calling (main) thread; the error carries the toolkit's words.
    // The shell reports to client, which must outlive it.
    static std::expected<std::unique_ptr<Shell>, std::string> create(ShellSettings settings,
                                                                     ShellClient& client);
    virtual ~Shell() = default;

    // Creates a window with its web view showing first_url.
    virtual std::expected<WindowHandle, std::string> create_window(
        const config::WindowRecord& record, const std::string& first_url) = 0;
    virtual std::optional<WindowHandle> find_window(std::string_view label) = 0;
    virtual std::vector<std::string> window_labels() = 0;
    // The window's current address as the web view reports it; event-loop thread only.
    virtual std::optional<std::string> window_url(WindowId id) = 0;
    virtual std::optional<std::string> window_label(WindowId id) = 0;
    // Carries out a page's window operation; event-loop thread only. Fails with the toolkit's
    // words, or when the window is gone.
    virtual std::expected<WindowAnswer, std::string> manage_window(
        WindowId id, const WindowOperation& operation) = 0;

    // A notice that belongs to the window and blocks nothing: the window and the event loop go on
    // while it is open, and the user closes it, or close_notice does, or it closes by itself as
    // its look says. It appears without taking the keyboard from the window: the user reaches it
    // with a click. One at a time: a notice shown replaces one that is open. With a button: one
    // more button, the notice's default (Enter), whose clicks reach the client's
    // on_notice_button and leave
    // the notice open.
    virtual void show_notice(WindowId owner, const std::string& title, const std::string& message,
                             const std::optional<std::string>& button, const NoticeLook& look) = 0;
    // The open notice's message anew; nothing when none is open.
    virtual void set_notice_message(const std::string& message) = 0;
    virtual void close_notice() = 0;

    // Runs until the last window is gone.
    virtual void run() = 0;
    virtual std::shared_ptr<EventLoop> loop() = 0;
};

struct WindowRequest {
    enum class Kind { Maximize, Focus, Close, EvaluateScript, Load, Reload } kind;
    std::string script;  // EvaluateScript; the address for Load
    // EvaluateScript, optional: called on the event-loop thread once the page has run the
    // script (true), or when the window is gone (false). Dropped unrun, it is never called.
    std::function<void(bool ran)> done = {};
};

// Opens a link with the desktop's default handler for its scheme; fails with the system's words.
std::expected<void, std::string> open_with_default_handler(const std::string& link);

// Shows the folder in the desktop's file manager (its default handler for folders); fails with
// the system's words.
std::expected<void, std::string> open_folder(const std::string& folder);

// Opens the link with the named program through the desktop's own search for programs, where
// it has one (Windows: the shell's, which knows the programs registered under App Paths); the
// link reaches the program as one argument. Nothing where the desktop has no such search: the
// program is then searched for like any command.
std::optional<std::expected<void, std::string>> open_with_named_program(std::string_view program,
                                                                        const std::string& link);

// The event loop's queue, usable from any thread. Requests run on the event-loop thread in the
// order they were posted; each call yields false once the loop no longer runs.
class EventLoop {
  public:
    virtual ~EventLoop() = default;
    virtual bool post(std::function<void()> work) = 0;
    virtual bool request(WindowId id, WindowRequest request) = 0;
};

enum class QuestionAnswer { Yes, No, NotShown };

// Shows an ownerless Yes/No question box with No as the default and waits for the answer.
// Called from a worker thread; the event loop keeps running while the box is open.
QuestionAnswer ask_question(const std::shared_ptr<EventLoop>& loop, const std::string& caption,
                            const std::string& message);

}  // namespace zelvarion::webview
