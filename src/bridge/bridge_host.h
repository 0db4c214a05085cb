// What the bridge needs from the window shell. The shell's window layer implements it.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/webview.h"
#include "platform/window_operations.h"

namespace zelvarion::bridge {

// A window as the shell numbers it: never reused within a run. A label would be unique too, but
// a window can close and a new one take its label while a command of the old one still runs;
// its late answer must not reach the new page.
struct WindowId {
    std::uint64_t value = 0;
    friend auto operator<=>(const WindowId&, const WindowId&) = default;
};

class BridgeHost {
  public:
    virtual ~BridgeHost() = default;

    // --- Called on the event-loop thread only (they read the window's live state). ---

    // The URL the web view reports for the window's top-level document now, after any
    // navigation; nullopt when the window is gone.
    virtual std::optional<std::string> window_url(WindowId window) = 0;
    // The window's label ("main" for the main window); nullopt when the window is gone.
    virtual std::optional<std::string> window_label(WindowId window) = 0;
    // Files dragged onto the window, as its page reported them (where the web view's own drop
    // target takes drags): the same as the window's own report of such a step.
    virtual void file_drag_seen(WindowId window, webview::WindowEventKind step,
                                std::vector<std::string> paths) {
        (void)window, (void)step, (void)paths;
    }

    // --- Called from any thread; implementations must be thread-safe. ---

    // Queues the script for evaluation in the window's top-level document on the event loop, in
    // the order of the calls. False when the window is gone or refused the script.
    virtual bool evaluate_script(WindowId window, std::string script) = 0;
    // From a worker only: queues the script like evaluate_script and waits until the window has
    // run it, so a steady stream of scripts goes no faster than the page takes them. False when
    // the window is gone, now or before the script ran.
    virtual bool evaluate_script_and_wait(WindowId window, std::string script) {
        return evaluate_script(window, std::move(script));
    }
    // From a worker only: carries out a window operation on the event loop, on the window with
    // the label, or on the requesting window without one, and waits for its answer. Fails
    // with the window layer's words, or with the not-found text when no window has the label.
    virtual std::expected<webview::WindowAnswer, std::string> manage_window(
        WindowId requester, const std::optional<std::string>& label,
        const webview::WindowOperation& operation) {
        (void)requester, (void)label, (void)operation;
        return std::unexpected(std::string("window operations are not available here"));
    }
    // Queues the work for the event-loop thread, after what is queued there already. False when
    // the loop no longer runs work; the work is then dropped.
    virtual bool run_on_loop(std::function<void()> work) = 0;
    // Runs the work on a thread of its own, for work that lives as long as a child program does.
    // When no thread can be had, the shell ends (fail-fast).
    virtual void run_on_own_thread(std::function<void()> work) = 0;
    // Runs the task on a background thread, never on the event-loop thread; a long task must
    // not hold back later ones. When no thread can be had, the shell ends (fail-fast).
    virtual void run_in_background(std::function<void()> task) = 0;
    // Like run_in_background, for a task that finishes soon (it never waits for a child program
    // or a person): such tasks may wait in line for a few shared workers.
    virtual void run_quick(std::function<void()> task) { run_in_background(std::move(task)); }
    // Like run_in_background, for reading a large posted text, apart from the commands.
    virtual void run_reading(std::function<void()> task) { run_in_background(std::move(task)); }
    // After a large value was freed: a host whose allocator keeps freed memory gives it back to
    // the system, so a burst of large texts does not leave the shell that much larger. Others
    // have nothing to do.
    virtual void release_unused_memory() {}
    // One line on the shell's standard error; the host adds the line feed.
    virtual void write_stderr_line(std::string_view line) = 0;
};

}  // namespace zelvarion::bridge
