// What a window's web view answers when content asks for a permission: the start page may reach
// the timing server on this machine, the pages that may play sound without a gesture may, and
// everything else is left to the runtime's own rules.
#pragma once

#include <windows.h>
#include <WebView2.h>

#include <chrono>
#include <string_view>

#include "platform/webview.h"

namespace zelvarion::webview::win32 {

// The state for a request from origin (as the runtime gives it, UTF-8) of kind: ALLOW for the
// app origin's access to loopback (the timing server on this computer) and for autoplay of the
// pages autoplay includes, DEFAULT (the runtime decides) for anything else: the local network,
// other origins, other kinds.
COREWEBVIEW2_PERMISSION_STATE permission_answer(std::string_view origin,
                                                COREWEBVIEW2_PERMISSION_KIND kind,
                                                const AutoplayPages& autoplay);

// Answers view's permission requests with permission_answer, in the handler itself; before the
// first navigation, since the start page asks at once.
void answer_permission_requests(ICoreWebView2* view, AutoplayPages autoplay);

// Autoplay allowed for autoplay's origins in the view's profile, where the runtime keeps
// permission states per profile: the runtime reads autoplay from the profile, and pages do not
// ask for it. Before the first navigation, so the first page already plays.
void allow_autoplay_in_profile(ICoreWebView2* view, const AutoplayPages& autoplay);

// How long the first navigation waits for the runtime to store the loopback grant: a runtime
// that does not know the kind may fail the call or never complete it.
inline constexpr std::chrono::milliseconds LOOPBACK_GRANT_BOUND{3000};

// Stores the app origin's loopback grant in the view's profile, where the profile offers that
// (ICoreWebView2Profile4), and waits through the thread's messages until the runtime has it, for
// at most LOOPBACK_GRANT_BOUND: before the first navigation, so that no request of the start
// page waits on a question, and its workers, which raise none, are let through. False where it
// was not stored, said once a process on standard error where the runtime refused it or gave no
// answer (the requests still come to permission_answer).
bool store_loopback_grant(ICoreWebView2* view);

}  // namespace zelvarion::webview::win32
