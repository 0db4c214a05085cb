// One window's web view, its life: made for the window from its record, set up by each of its
// concerns, carrying out what the shell asks of it, and closed with the window.
#include "platform/webview2/webview2_view.h"

#include "platform/webview2/webview2_environment.h"
#include "platform/webview2/webview2_permissions.h"
#include "platform/webview2/webview2_profile.h"
#include "platform/webview2/webview2_view_state.h"
#include "platform/windows/wide_text.h"

namespace zelvarion::webview::win32 {

using os::win32::utf8_of;
using os::win32::wide_of;

std::string taken_text(LPWSTR text) {
    std::string utf8 = utf8_of(text != nullptr ? text : L"");
    ::CoTaskMemFree(text);
    return utf8;
}

void run_script(ICoreWebView2* view, const std::string& script, std::function<void(bool)> done) {
    using Completed = ComHandler<ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>;
    // A script that threw has still been run; the page had its turn.
    ComReference<Completed> handler(Completed::make(IID_ICoreWebView2ExecuteScriptCompletedHandler,
                                                    [done](HRESULT result, LPCWSTR) {
                                                        done(SUCCEEDED(result));
                                                        return S_OK;
                                                    }));
    if (FAILED(view->ExecuteScript(wide_of(script).c_str(), handler.get()))) done(false);
}

namespace {

void apply_settings(ICoreWebView2* view, const config::WindowRecord& record) {
    ICoreWebView2Settings* settings = nullptr;
    if (FAILED(view->get_Settings(&settings)) || settings == nullptr) return;
    ComReference<ICoreWebView2Settings> held(settings);
    // Not in the shipped program: the developer tools would reach past the bridge's checks.
    held->put_AreDevToolsEnabled(FALSE);
    held->put_AreHostObjectsAllowed(FALSE);
    held->put_IsWebMessageEnabled(TRUE);
    if (record.user_agent) {
        ICoreWebView2Settings2* second = nullptr;
        if (SUCCEEDED(held->QueryInterface(IID_ICoreWebView2Settings2,
                                           reinterpret_cast<void**>(&second)))) {
            second->put_UserAgent(wide_of(*record.user_agent).c_str());
            second->Release();
        }
    }
}

void make_transparent(ICoreWebView2Controller* controller) {
    ICoreWebView2Controller2* second = nullptr;
    if (FAILED(controller->QueryInterface(IID_ICoreWebView2Controller2,
                                          reinterpret_cast<void**>(&second)))) {
        return;
    }
    second->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{0, 0, 0, 0});
    second->Release();
}

// What a page asks of its window: never a window of its own, and a close the shell answers.
void listen_to_window_requests(WebView2View::State& state) {
    listen<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2NewWindowRequestedEventArgs>(
        state, IID_ICoreWebView2NewWindowRequestedEventHandler,
        &ICoreWebView2::add_NewWindowRequested,
        // Pages never open windows of their own; the bridge is the only way to make one. The
        // request goes to the shell with the runtime's word on whether the user started it.
        [](WebView2View::State& s, ICoreWebView2NewWindowRequestedEventArgs* args) {
            args->put_Handled(TRUE);
            LPWSTR uri = nullptr;
            BOOL user = FALSE;
            if (FAILED(args->get_Uri(&uri))) return;
            std::string url = taken_text(uri);
            if (FAILED(args->get_IsUserInitiated(&user))) user = FALSE;
            if (s.events.new_window_requested) s.events.new_window_requested(url, user != FALSE);
        });
    listen<ICoreWebView2WindowCloseRequestedEventHandler, IUnknown>(
        state, IID_ICoreWebView2WindowCloseRequestedEventHandler,
        &ICoreWebView2::add_WindowCloseRequested, [](WebView2View::State& s, IUnknown*) {
            if (s.events.close_requested) s.events.close_requested();
        });
}

// The profile is every window's: its scheme is the pages' in all of them.
void set_color_scheme(ICoreWebView2* view, std::optional<ThemeName> theme) {
    ComReference<ICoreWebView2Profile> profile = profile_of(view);
    if (!profile) return;
    profile->put_PreferredColorScheme(!theme ? COREWEBVIEW2_PREFERRED_COLOR_SCHEME_AUTO
                                      : *theme == ThemeName::Dark
                                          ? COREWEBVIEW2_PREFERRED_COLOR_SCHEME_DARK
                                          : COREWEBVIEW2_PREFERRED_COLOR_SCHEME_LIGHT);
}

// The script is in place for new documents only once the runtime says so; the first navigation
// waits for that, or the window's first page would run without it.
std::expected<void, std::string> add_document_script(ICoreWebView2* view,
                                                     const std::string& script) {
    struct Answer {
        bool given = false;
        HRESULT outcome = E_FAIL;
    };
    auto answer = std::make_shared<Answer>();
    using Completed = ComHandler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                                 HRESULT, LPCWSTR>;
    ComReference<Completed> handler(
        Completed::make(IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                        [answer](HRESULT result, LPCWSTR) {
                            answer->given = true;
                            answer->outcome = result;
                            return S_OK;
                        }));
    const HRESULT started =
        view->AddScriptToExecuteOnDocumentCreated(wide_of(script).c_str(), handler.get());
    if (FAILED(started)) {
        return std::unexpected("the page script cannot be added: " + hresult_text(started));
    }
    if (!run_messages_until(answer->given)) {
        return std::unexpected(
            std::string("the program was ended before its page script was added"));
    }
    if (FAILED(answer->outcome)) {
        return std::unexpected("the page script cannot be added: " + hresult_text(answer->outcome));
    }
    return {};
}

}  // namespace

std::expected<std::unique_ptr<WebView2View>, CreationFailure> WebView2View::create(
    const ComReference<ICoreWebView2Environment>& environment, HWND parent, ViewSetup setup) {
    struct Answer {
        bool given = false;
        HRESULT outcome = E_FAIL;
        ComReference<ICoreWebView2Controller> controller;
    };
    auto answer = std::make_shared<Answer>();
    using Completed = ComHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                                 ICoreWebView2Controller*>;
    ComReference<Completed> handler(Completed::make(
        IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
        [answer](HRESULT result, ICoreWebView2Controller* made) {
            answer->given = true;
            answer->outcome = result;
            if (SUCCEEDED(result)) {
                answer->controller = ComReference<ICoreWebView2Controller>::shared(made);
            }
            return S_OK;
        }));
    // The environment's default profile for every window: a profile keeps its own cookies and
    // storage, and the timing UI's data must be the same in all of them.
    const HRESULT started = environment->CreateCoreWebView2Controller(parent, handler.get());
    if (FAILED(started)) {
        return std::unexpected(
            CreationFailure{"the web view cannot be made: " + hresult_text(started), started});
    }
    if (!run_messages_until(answer->given)) {
        return std::unexpected(
            CreationFailure{"the program was ended before its web view was made", std::nullopt});
    }
    if (FAILED(answer->outcome) || !answer->controller) {
        return std::unexpected(CreationFailure{
            "the web view cannot be made: " + hresult_text(answer->outcome), answer->outcome});
    }
    ICoreWebView2* view = nullptr;
    const HRESULT got = answer->controller->get_CoreWebView2(&view);
    if (FAILED(got) || view == nullptr) {
        answer->controller->Close();
        return std::unexpected(
            CreationFailure{"the web view cannot be reached: " + hresult_text(got), got});
    }

    auto state = std::make_shared<State>();
    state->self = state;
    state->environment = environment;
    state->parent = parent;
    state->controller = answer->controller;
    state->view = ComReference<ICoreWebView2>(view);
    state->events = std::move(setup.events);

    apply_settings(view, *setup.record);
    if (setup.record->transparent) make_transparent(state->controller.get());
    allow_dropped_files(state->controller.get());
    if (auto served = serve_app_origin(*state); !served) {
        state->controller->Close();
        return std::unexpected(CreationFailure{served.error(), std::nullopt});
    }
    listen_to_navigation(*state);
    listen_to_process_failures(*state);
    listen_to_window_requests(*state);
    listen_to_messages(*state);
    allow_autoplay_in_profile(view, setup.autoplay);
    answer_permission_requests(view, std::move(setup.autoplay));
    // Where it cannot be stored, the start page's requests still ask, and get the same answer.
    (void)store_loopback_grant(view);
    std::unique_ptr<WebView2View> made(new WebView2View(state));
    if (!setup.injected_script.empty()) {
        if (auto added = add_document_script(view, setup.injected_script); !added) {
            return std::unexpected(CreationFailure{added.error(), std::nullopt});
        }
    }
    made->fit_to_parent();
    return made;
}

WebView2View::~WebView2View() {
    state_->events = {};
    state_->controller->Close();
}

void WebView2View::navigate(const std::string& url) {
    // A refused address starts no navigation, so no event would say it failed.
    const HRESULT started = state_->view->Navigate(wide_of(url).c_str());
    if (SUCCEEDED(started) || !state_->events.load_failed) return;
    state_->events.load_failed(url, {LoadFailure::Kind::Refused,
                                     "the web view refuses the address: " + hresult_text(started)});
}

void WebView2View::set_page_theme(std::optional<ThemeName> theme) {
    set_color_scheme(state_->view.get(), theme);
}

void WebView2View::reload() {
    state_->view->Reload();
}

void WebView2View::execute_script(const std::string& script, std::function<void(bool)> done) {
    // The reference names no null handler as allowed: one that hears nothing stands in.
    if (!done) done = [](bool) {};
    run_script(state_->view.get(), script, std::move(done));
}

std::string WebView2View::source() const {
    LPWSTR source = nullptr;
    if (FAILED(state_->view->get_Source(&source))) return {};
    return taken_text(source);
}

void WebView2View::set_page_cursor(std::optional<std::string> cursor) {
    // Once the shell named one, "none of its own" is a style too: the one before must go.
    if (!cursor && !state_->page_cursor) return;
    state_->page_cursor = cursor ? std::move(cursor) : std::optional<std::string>("");
    show_page_cursor(*state_);
}

void WebView2View::fit_to_parent() {
    RECT bounds{};
    ::GetClientRect(state_->parent, &bounds);
    state_->controller->put_Bounds(bounds);
}

void WebView2View::set_visible(bool visible) {
    state_->controller->put_IsVisible(visible ? TRUE : FALSE);
}

void WebView2View::focus() {
    state_->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void WebView2View::parent_moved() {
    state_->controller->NotifyParentWindowPositionChanged();
}

}  // namespace zelvarion::webview::win32
