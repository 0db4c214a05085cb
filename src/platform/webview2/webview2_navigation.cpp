// A web view's navigations: where each one goes, the top-level documents that commit, and the
// loads that fail, each told to the shell with the address it was for.
#include <string>

#include "platform/webview.h"
#include "platform/webview2/webview2_view_state.h"

namespace zelvarion::webview::win32 {
namespace {

LoadFailure load_failure(COREWEBVIEW2_WEB_ERROR_STATUS status) {
    switch (status) {
        case COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED:
            return {LoadFailure::Kind::Cancelled, "the navigation was cancelled"};
        case COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT:
            return {LoadFailure::Kind::NotReached, "the server cannot be connected to"};
        case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED:
            return {LoadFailure::Kind::NotReached, "the connection was aborted"};
        case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET:
            return {LoadFailure::Kind::NotReached, "the connection was reset"};
        case COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED:
            return {LoadFailure::Kind::NotReached, "the connection was lost"};
        case COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED:
            return {LoadFailure::Kind::NotReached, "the host name is unknown"};
        case COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE:
            return {LoadFailure::Kind::NotReached, "the server cannot be reached"};
        case COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT:
            return {LoadFailure::Kind::NotReached, "the server did not answer in time"};
        case COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE:
            return {LoadFailure::Kind::NotReached, "the server's answer cannot be read"};
        // The server was reached: the runtime refuses its certificate, or waits for credentials
        // the program never gives; nothing says the server is gone.
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID:
            return {LoadFailure::Kind::Refused, "the server's certificate is not accepted"};
        case COREWEBVIEW2_WEB_ERROR_STATUS_VALID_AUTHENTICATION_CREDENTIALS_REQUIRED:
            return {LoadFailure::Kind::Refused, "the server asks for credentials"};
        case COREWEBVIEW2_WEB_ERROR_STATUS_VALID_PROXY_AUTHENTICATION_REQUIRED:
            return {LoadFailure::Kind::Refused, "the proxy asks for credentials"};
        default:
            return {LoadFailure::Kind::NotReached,
                    "the web view's error status " + std::to_string(static_cast<int>(status))};
    }
}

// A page with an HTTP error status is not a success for the runtime, yet the server answered:
// it was reached, and its page is shown.
bool server_answered(ICoreWebView2NavigationCompletedEventArgs* args) {
    ICoreWebView2NavigationCompletedEventArgs2* second = nullptr;
    if (FAILED(args->QueryInterface(IID_ICoreWebView2NavigationCompletedEventArgs2,
                                    reinterpret_cast<void**>(&second)))) {
        return false;
    }
    ComReference<ICoreWebView2NavigationCompletedEventArgs2> held(second);
    int status = 0;
    return SUCCEEDED(held->get_HttpStatusCode(&status)) && status != 0;
}

}  // namespace

void listen_to_navigation(WebView2View::State& state) {
    listen<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2NavigationStartingEventArgs>(
        state, IID_ICoreWebView2NavigationStartingEventHandler,
        &ICoreWebView2::add_NavigationStarting,
        [](WebView2View::State& s, ICoreWebView2NavigationStartingEventArgs* args) {
            UINT64 id = 0;
            LPWSTR uri = nullptr;
            if (SUCCEEDED(args->get_NavigationId(&id)) && SUCCEEDED(args->get_Uri(&uri))) {
                s.destinations[id] = taken_text(uri);
            }
        });
    listen<ICoreWebView2ContentLoadingEventHandler, ICoreWebView2ContentLoadingEventArgs>(
        state, IID_ICoreWebView2ContentLoadingEventHandler, &ICoreWebView2::add_ContentLoading,
        [](WebView2View::State& s, ICoreWebView2ContentLoadingEventArgs* args) {
            // The new top-level document has committed; the runtime's error page is no page of
            // the window's own.
            BOOL error_page = FALSE;
            args->get_IsErrorPage(&error_page);
            if (error_page) return;
            LPWSTR source = nullptr;
            if (FAILED(s.view->get_Source(&source))) return;
            std::string url = taken_text(source);
            // A new document has none of the shell's styles yet.
            if (s.page_cursor && !s.page_cursor->empty()) show_page_cursor(s);
            if (s.events.committed) s.events.committed(url);
        });
    listen<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2NavigationCompletedEventArgs>(
        state, IID_ICoreWebView2NavigationCompletedEventHandler,
        &ICoreWebView2::add_NavigationCompleted,
        [](WebView2View::State& s, ICoreWebView2NavigationCompletedEventArgs* args) {
            UINT64 id = 0;
            args->get_NavigationId(&id);
            std::string url;
            if (const auto found = s.destinations.find(id); found != s.destinations.end()) {
                url = std::move(found->second);
                s.destinations.erase(found);
            }
            BOOL success = TRUE;
            args->get_IsSuccess(&success);
            if (success || server_answered(args)) return;
            COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
            args->get_WebErrorStatus(&status);
            if (url.empty()) {
                LPWSTR source = nullptr;
                if (SUCCEEDED(s.view->get_Source(&source))) url = taken_text(source);
            }
            if (s.events.load_failed) s.events.load_failed(url, load_failure(status));
        });
}

}  // namespace zelvarion::webview::win32
