// The WebView2 environment of the process: the loader beside the program, and the runtime it
// finds, with the web view's data folder under the user's local application data.
#pragma once

#include <windows.h>
#include <WebView2.h>

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "platform/webview2/com_handler.h"

namespace zelvarion::webview::win32 {

// Why the runtime made no environment or web view: a description for the report, and the
// runtime's answer where it gave one.
struct CreationFailure {
    std::string description;
    std::optional<HRESULT> answer;
};

// The runtime's own advice: a failed creation is tried again from a new environment, since an
// update may have removed the version the old one was made with; except for
// HRESULT_FROM_WIN32(ERROR_INVALID_STATE), which another instance on the same data folder with
// other options causes, and a new environment would meet again. Nothing to retry where the
// runtime was never asked or never answered.
bool worth_a_new_environment(const CreationFailure& failure);

// What the loader answers where no runtime is installed.
bool runtime_missing(const CreationFailure& failure);

// Creates the environment on the calling thread, a single-threaded COM apartment, running its
// messages until the runtime answers; the browser is started with browser_arguments, where
// given. The data folder is data_folder_name in the user's local application data folder; where
// that cannot be found or made, the runtime's default, taken without a word (the configuration's
// rules for the system fall back silently). Fails with a description that names what was
// missing: the loader DLL, the runtime, or the system's words for the failure and its HRESULT.
std::expected<ComReference<ICoreWebView2Environment>, CreationFailure> create_environment(
    const std::string& data_folder_name, const std::optional<std::string>& browser_arguments);

// Calls exited on the thread's messages whenever the processes of the environment's browser
// have ended after a failure; false when the runtime does not report that
// (ICoreWebView2Environment5 missing).
bool listen_to_browser_exit(const ComReference<ICoreWebView2Environment>& environment,
                            std::function<void()> exited);

// Waits for an answer that comes through the thread's messages; false if the thread was told
// to quit meanwhile (the quit is posted again for the loop that follows).
bool run_messages_until(const bool& answered);

// The same for at most bound, for an answer a runtime may never give.
enum class BoundedWait { Answered, TimedOut, Quit };
BoundedWait run_messages_within(const bool& answered, std::chrono::milliseconds bound);

// "<the system's text> (0x80070002)"
std::string hresult_text(HRESULT result);

}  // namespace zelvarion::webview::win32
