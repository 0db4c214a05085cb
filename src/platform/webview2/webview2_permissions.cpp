#include "platform/webview2/webview2_permissions.h"

#include <memory>
#include <string>
#include <utility>

#include "config/app_origin.h"
#include "platform/app_response.h"
#include "platform/os.h"
#include "platform/webview2/com_handler.h"
#include "platform/webview2/webview2_environment.h"
#include "platform/webview2/webview2_permission_kinds.h"
#include "platform/webview2/webview2_profile.h"
#include "platform/windows/wide_text.h"

namespace zelvarion::webview::win32 {
namespace {

void answer(ICoreWebView2PermissionRequestedEventArgs* args, const AutoplayPages& autoplay) {
    LPWSTR uri = nullptr;
    if (FAILED(args->get_Uri(&uri))) return;
    const std::string origin = os::win32::utf8_of(uri != nullptr ? uri : L"");
    ::CoTaskMemFree(uri);
    COREWEBVIEW2_PERMISSION_KIND kind{};
    if (FAILED(args->get_PermissionKind(&kind))) return;
    const COREWEBVIEW2_PERMISSION_STATE state = permission_answer(origin, kind, autoplay);
    if (state == COREWEBVIEW2_PERMISSION_STATE_DEFAULT) return;
    // Not saved from here: the grants the profile keeps are the ones the program stores itself.
    ICoreWebView2PermissionRequestedEventArgs3* third = nullptr;
    if (SUCCEEDED(args->QueryInterface(IID_ICoreWebView2PermissionRequestedEventArgs3,
                                       reinterpret_cast<void**>(&third)))) {
        third->put_SavesInProfile(FALSE);
        third->Release();
    }
    // Decided from the request alone, before the handler returns, which is when the runtime
    // reads the state: no deferral is taken.
    args->put_State(state);
}

// Once for the process: every window's view asks the same runtime, which answers each alike.
void tell_grant_not_stored(const std::string& why) {
    static bool told = false;
    if (std::exchange(told, true)) return;
    os::write_stderr(
        "The WebView2 runtime did not store the start page's permission to reach "
        "this computer (" +
        why + "); its pages load without it and ask instead.\n");
}

}  // namespace

COREWEBVIEW2_PERMISSION_STATE permission_answer(std::string_view origin,
                                                COREWEBVIEW2_PERMISSION_KIND kind,
                                                const AutoplayPages& autoplay) {
    // Local Network Access: the start page (the app origin) polls the timing server at
    // http://localhost:8787, which is loopback. Neither the local network nor another origin
    // (the timing page included) is any of the program's business.
    if (kind == COREWEBVIEW2_PERMISSION_KIND_LOOPBACK_NETWORK && is_app_origin_address(origin)) {
        return COREWEBVIEW2_PERMISSION_STATE_ALLOW;
    }
    if (kind == COREWEBVIEW2_PERMISSION_KIND_AUTOPLAY && autoplay.includes &&
        autoplay.includes(origin)) {
        return COREWEBVIEW2_PERMISSION_STATE_ALLOW;
    }
    return COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
}

void answer_permission_requests(ICoreWebView2* view, AutoplayPages autoplay) {
    using Handler = ComHandler<ICoreWebView2PermissionRequestedEventHandler, ICoreWebView2*,
                               ICoreWebView2PermissionRequestedEventArgs*>;
    ComReference<Handler> handler(
        Handler::make(IID_ICoreWebView2PermissionRequestedEventHandler,
                      [autoplay = std::move(autoplay)](
                          ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
                          if (args != nullptr) answer(args, autoplay);
                          return S_OK;
                      }));
    EventRegistrationToken token{};
    view->add_PermissionRequested(handler.get(), &token);
}

void allow_autoplay_in_profile(ICoreWebView2* view, const AutoplayPages& autoplay) {
    ComReference<ICoreWebView2Profile4> fourth = permission_profile_of(view);
    if (!fourth) return;
    // Nothing waits for the answers: a state the runtime refused leaves that origin the
    // runtime's rule, which is all the program could do about it.
    using Completed = ComHandler<ICoreWebView2SetPermissionStateCompletedHandler, HRESULT>;
    ComReference<Completed> ignored(Completed::make(
        IID_ICoreWebView2SetPermissionStateCompletedHandler, [](HRESULT) { return S_OK; }));
    for (const std::string& origin : autoplay.origins) {
        fourth->SetPermissionState(COREWEBVIEW2_PERMISSION_KIND_AUTOPLAY,
                                   os::win32::wide_of(origin).c_str(),
                                   COREWEBVIEW2_PERMISSION_STATE_ALLOW, ignored.get());
    }
}

bool store_loopback_grant(ICoreWebView2* view) {
    ComReference<ICoreWebView2Profile4> fourth = permission_profile_of(view);
    if (!fourth) return false;
    // Shared with the handler, which the runtime may hold beyond this call, and call late.
    struct Answer {
        bool given = false;
        HRESULT outcome = E_FAIL;
    };
    auto answer = std::make_shared<Answer>();
    using Completed = ComHandler<ICoreWebView2SetPermissionStateCompletedHandler, HRESULT>;
    ComReference<Completed> handler(Completed::make(
        IID_ICoreWebView2SetPermissionStateCompletedHandler, [answer](HRESULT result) {
            answer->given = true;
            answer->outcome = result;
            return S_OK;
        }));
    const HRESULT started =
        fourth->SetPermissionState(COREWEBVIEW2_PERMISSION_KIND_LOOPBACK_NETWORK,
                                   os::win32::wide_of(config::app_origin()).c_str(),
                                   COREWEBVIEW2_PERMISSION_STATE_ALLOW, handler.get());
    if (FAILED(started)) {
        tell_grant_not_stored("the runtime refused it: " + hresult_text(started));
        return false;
    }
    // The reference: wait for the completion before the requests start. A runtime older than
    // the kind may never complete: the window's first page is not held for ever.
    switch (run_messages_within(answer->given, LOOPBACK_GRANT_BOUND)) {
        case BoundedWait::Answered:
            break;
        case BoundedWait::TimedOut:
            tell_grant_not_stored("no answer within " +
                                  std::to_string(LOOPBACK_GRANT_BOUND.count()) + " ms");
            return false;
        case BoundedWait::Quit:
            return false;
    }
    if (FAILED(answer->outcome)) {
        tell_grant_not_stored("the runtime refused it: " + hresult_text(answer->outcome));
        return false;
    }
    return true;
}

}  // namespace zelvarion::webview::win32
