// The app origin in a web view, served from memory: the filter set before the first
// navigation, and each request answered from the program's pages.
#include <shlwapi.h>

#include <string>

#include "config/app_origin.h"
#include "platform/app_response.h"
#include "platform/webview2/webview2_environment.h"
#include "platform/webview2/webview2_view_state.h"
#include "platform/windows/wide_text.h"

namespace zelvarion::webview::win32 {
namespace {

using os::win32::wide_of;

// Every request for the app origin comes to the program; none of them reaches the network.
// Without the filter the app origin's host name would go to the network, which resolves every
// name under localhost to this machine: no page may load then.
std::expected<void, std::string> add_app_origin_filter(ICoreWebView2* view) {
    const std::wstring pattern = wide_of(config::app_origin_root()) + L"*";
    ICoreWebView2_22* kinds = nullptr;
    if (SUCCEEDED(view->QueryInterface(IID_ICoreWebView2_22, reinterpret_cast<void**>(&kinds)))) {
        ComReference<ICoreWebView2_22> held(kinds);
        // Requests of workers and service workers too, where the runtime tells them apart.
        if (SUCCEEDED(held->AddWebResourceRequestedFilterWithRequestSourceKinds(
                pattern.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
                COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL))) {
            return {};
        }
        // The documents at least, through the older filter.
    }
    const HRESULT added =
        view->AddWebResourceRequestedFilter(pattern.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    if (FAILED(added)) {
        return std::unexpected("the app origin cannot be served: " + hresult_text(added));
    }
    return {};
}

void answer_request(WebView2View::State& state, ICoreWebView2WebResourceRequestedEventArgs* args) {
    ICoreWebView2WebResourceRequest* request = nullptr;
    if (FAILED(args->get_Request(&request)) || request == nullptr) return;
    ComReference<ICoreWebView2WebResourceRequest> held(request);
    LPWSTR uri = nullptr;
    if (FAILED(held->get_Uri(&uri))) return;
    const AppResponse answer = state.events.serve ? state.events.serve(taken_text(uri))
                                                  : app_response({}, taken_text(uri));
    IStream* body = ::SHCreateMemStream(reinterpret_cast<const BYTE*>(answer.body.data()),
                                        static_cast<UINT>(answer.body.size()));
    if (body == nullptr) return;
    ComReference<IStream> held_body(body);
    const std::wstring headers = L"Content-Type: " + wide_of(answer.media_type);
    ICoreWebView2WebResourceResponse* response = nullptr;
    if (SUCCEEDED(state.environment->CreateWebResourceResponse(
            body, answer.status, wide_of(answer.reason).c_str(), headers.c_str(), &response))) {
        args->put_Response(response);
        response->Release();
    }
}

}  // namespace

std::expected<void, std::string> serve_app_origin(WebView2View::State& state) {
    // Before the first navigation: the start page itself comes through the filter.
    if (auto filtered = add_app_origin_filter(state.view.get()); !filtered) return filtered;
    // Unheard, the filter's requests would go on to the network, as the filter's absence would.
    const HRESULT serving = listen<ICoreWebView2WebResourceRequestedEventHandler,
                                   ICoreWebView2WebResourceRequestedEventArgs>(
        state, IID_ICoreWebView2WebResourceRequestedEventHandler,
        &ICoreWebView2::add_WebResourceRequested, answer_request);
    if (FAILED(serving)) {
        return std::unexpected("the app origin cannot be served: " + hresult_text(serving));
    }
    return {};
}

}  // namespace zelvarion::webview::win32
