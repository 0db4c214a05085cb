// What a window's web view keeps, shared by the files of its concerns (navigation, messages,
// process failures, the app origin, drops): the runtime's objects and the shell's events, and
// the one way a concern listens to one of the runtime's events.
#pragma once

#include <windows.h>
#include <WebView2.h>

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/webview2/com_handler.h"
#include "platform/webview2/webview2_view.h"

namespace zelvarion::webview::win32 {

struct WebView2View::State {
    std::weak_ptr<State> self;
    ComReference<ICoreWebView2Environment> environment;
    HWND parent = nullptr;
    ComReference<ICoreWebView2Controller> controller;
    ComReference<ICoreWebView2> view;
    ViewEvents events;
    // Where each navigation under way goes: a failed one is reported with its own address.
    std::map<UINT64, std::string> destinations;
    std::optional<std::string> page_cursor;  // the CSS cursor every document of it shows
};

template <typename Handler, typename Arguments>
using EventHandler = ComHandler<Handler, ICoreWebView2*, Arguments*>;

// Takes over a string the runtime allocated for the caller.
std::string taken_text(LPWSTR text);

// Registers handler for one of the web view's events; the handler sees the state only while the
// view lives.
template <typename Handler, typename Arguments, typename Add, typename Call>
HRESULT listen(WebView2View::State& state, const IID& iid, Add add, Call call) {
    using Made = EventHandler<Handler, Arguments>;
    std::weak_ptr<WebView2View::State> weak = state.self;
    // Events whose arguments are a plain IUnknown carry nothing: the runtime passes null.
    constexpr bool args_may_be_null = std::is_same_v<Arguments, IUnknown>;
    ComReference<Made> handler(Made::make(iid, [weak, call](ICoreWebView2*, Arguments* args) {
        if (auto alive = weak.lock(); alive && (args_may_be_null || args != nullptr)) {
            call(*alive, args);
        }
        return S_OK;
    }));
    EventRegistrationToken token{};
    return (state.view.get()->*add)(handler.get(), &token);
}

// done hears true once the page ran the script, false when it could not.
void run_script(ICoreWebView2* view, const std::string& script, std::function<void(bool)> done);

// Each concern of a new view, set up before its first navigation.

// webview2_navigation.cpp: where navigations go, the documents that commit, the loads that fail.
void listen_to_navigation(WebView2View::State& state);
// webview2_messages.cpp: the texts the top document and its frames post.
void listen_to_messages(WebView2View::State& state);
// webview2_process_failures.cpp: the page's and the browser's processes lost or hung.
void listen_to_process_failures(WebView2View::State& state);
// webview2_app_origin.cpp: the app origin served from memory, never from the network.
// A view that cannot be served may show no page: the error says why.
std::expected<void, std::string> serve_app_origin(WebView2View::State& state);
// webview2_page_cursor.cpp: the cursor the shell names, shown in the view's current document.
void show_page_cursor(WebView2View::State& state);
// webview2_drops.cpp: files dropped on the view, and those a page sends with a message.
void allow_dropped_files(ICoreWebView2Controller* controller);
std::vector<std::string> files_sent_along(ICoreWebView2WebMessageReceivedEventArgs* args);

}  // namespace zelvarion::webview::win32
