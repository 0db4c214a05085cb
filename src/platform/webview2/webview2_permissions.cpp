#include "platform/webview2/webview2_permissions.h"

#include "platform/app_response.h"
#include "platform/webview2/com_handler.h"
#include "platform/windows/wide_text.h"

namespace zelvarion::webview::win32 {
namespace {

// Local Network Access: a page of a public or secure origin that fetches from loopback or the
// local network needs a permission, and the start page (https://kovra.localhost) polls the
// timing server at http://localhost:8787. The SDK this program is built with names no kind for
// it, so it comes as the unknown kind, as may any other permission the SDK does not name: only
// the program's own pages get that.
constexpr COREWEBVIEW2_PERMISSION_KIND LOCAL_NETWORK_ACCESS =
    COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;

void answer(ICoreWebView2PermissionRequestedEventArgs* args) {
    LPWSTR uri = nullptr;
    if (FAILED(args->get_Uri(&uri))) return;
    const std::string origin = os::win32::utf8_of(uri != nullptr ? uri : L"");
    ::CoTaskMemFree(uri);
    COREWEBVIEW2_PERMISSION_KIND kind{};
    if (FAILED(args->get_PermissionKind(&kind))) return;
    const COREWEBVIEW2_PERMISSION_STATE state = permission_answer(origin, kind);
    if (state == COREWEBVIEW2_PERMISSION_STATE_DEFAULT) return;
    // Asked again each time, so that no grant outlives the program that gave it in the profile.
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

}  // namespace

COREWEBVIEW2_PERMISSION_STATE permission_answer(std::string_view origin,
                                                COREWEBVIEW2_PERMISSION_KIND kind) {
    if (kind == LOCAL_NETWORK_ACCESS && is_app_origin_address(origin)) {
        return COREWEBVIEW2_PERMISSION_STATE_ALLOW;
    }
    return COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
}

void answer_permission_requests(ICoreWebView2* view) {
    using Handler = ComHandler<ICoreWebView2PermissionRequestedEventHandler, ICoreWebView2*,
                               ICoreWebView2PermissionRequestedEventArgs*>;
    ComReference<Handler> handler(
        Handler::make(IID_ICoreWebView2PermissionRequestedEventHandler,
                      [](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
                          if (args != nullptr) answer(args);
                          return S_OK;
                      }));
    EventRegistrationToken token{};
    view->add_PermissionRequested(handler.get(), &token);
}

}  // namespace zelvarion::webview::win32
