#include "platform/webview2/webview2_view.h"

#include <shlwapi.h>

#include <map>
#include <type_traits>
#include <vector>

#include "config/app_origin.h"
#include "platform/web_message_text.h"
#include "platform/webview2/webview2_environment.h"
#include "platform/webview2/webview2_permissions.h"
#include "platform/windows/wide_text.h"

namespace zelvarion::webview::win32 {

using os::win32::utf8_of;
using os::win32::wide_of;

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

namespace {

template <typename Handler, typename Arguments>
using EventHandler = ComHandler<Handler, ICoreWebView2*, Arguments*>;

// Takes over a string the runtime allocated for the caller.
std::string taken_text(LPWSTR text) {
    std::string utf8 = utf8_of(text != nullptr ? text : L"");
    ::CoTaskMemFree(text);
    return utf8;
}

// The runtime hands texts over as UTF-16; the core reads UTF-8. The JSON form keeps the whole
// text, where the plain string form ends at its first NUL.
std::optional<PostedText> posted_text_of(LPCWSTR json) {
    static_assert(sizeof(wchar_t) == sizeof(char16_t));
    auto text = text_of_json_string(
        std::u16string_view(reinterpret_cast<const char16_t*>(json), std::wcslen(json)));
    if (!text) return std::nullopt;
    auto* owned = new std::string(std::move(*text));
    return PostedText(owned->data(), owned->size(), owned,
                      [](void* given) { delete static_cast<std::string*>(given); });
}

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

// The cursor over the page is the one its styles name: a style of the shell's, last in the
// document and important, names it for every element, or goes where the page chooses again.
std::string page_cursor_script(const std::optional<std::string>& cursor) {
    std::string script =
        "(() => { const id = 'zelvarion-page-cursor'; const apply = () => {"
        " document.getElementById(id)?.remove();";
    // Only names made of letters and hyphens, as every CSS cursor keyword is.
    if (cursor && !cursor->empty() &&
        cursor->find_first_not_of("abcdefghijklmnopqrstuvwxyz-") == std::string::npos) {
        script +=
            " const style = document.createElement('style'); style.id = id;"
            " style.textContent = 'html, html * { cursor: " +
            *cursor +
            " !important; }';"
            " document.documentElement.appendChild(style);";
    }
    script +=
        " }; if (document.documentElement) apply();"
        " else document.addEventListener('DOMContentLoaded', apply, { once: true }); })();";
    return script;
}

// done hears true once the page ran the script, false when it could not.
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

void show_page_cursor(WebView2View::State& state) {
    if (state.page_cursor)
        run_script(state.view.get(), page_cursor_script(state.page_cursor), [](bool) {});
}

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

// The web view's own child window covers the window and holds the runtime's drop target, so a
// drop reaches the page or nothing: the page's script hands it to the shell where the window
// takes drops, and keeps the dropped file from replacing the page; elsewhere the page handles
// its drops itself.
void allow_dropped_files(ICoreWebView2Controller* controller) {
    ICoreWebView2Controller4* fourth = nullptr;
    if (FAILED(controller->QueryInterface(IID_ICoreWebView2Controller4,
                                          reinterpret_cast<void**>(&fourth)))) {
        return;
    }
    fourth->put_AllowExternalDrop(TRUE);
    fourth->Release();
}

// The paths of the File objects the page sent with its message.
std::vector<std::string> files_sent_along(ICoreWebView2WebMessageReceivedEventArgs* args) {
    std::vector<std::string> paths;
    ICoreWebView2WebMessageReceivedEventArgs2* second = nullptr;
    if (FAILED(args->QueryInterface(IID_ICoreWebView2WebMessageReceivedEventArgs2,
                                    reinterpret_cast<void**>(&second)))) {
        return paths;
    }
    ComReference<ICoreWebView2WebMessageReceivedEventArgs2> held(second);
    ICoreWebView2ObjectCollectionView* objects = nullptr;
    if (FAILED(held->get_AdditionalObjects(&objects)) || objects == nullptr) return paths;
    ComReference<ICoreWebView2ObjectCollectionView> held_objects(objects);
    UINT32 count = 0;
    if (FAILED(objects->get_Count(&count))) return paths;
    for (UINT32 at = 0; at < count; ++at) {
        IUnknown* object = nullptr;
        if (FAILED(objects->GetValueAtIndex(at, &object)) || object == nullptr) continue;
        ComReference<IUnknown> held_object(object);
        ICoreWebView2File* file = nullptr;
        if (FAILED(
                object->QueryInterface(IID_ICoreWebView2File, reinterpret_cast<void**>(&file)))) {
            continue;
        }
        ComReference<ICoreWebView2File> held_file(file);
        LPWSTR path = nullptr;
        if (SUCCEEDED(file->get_Path(&path)) && path != nullptr) paths.push_back(taken_text(path));
    }
    return paths;
}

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

void deliver_message(WebView2View::State& state, ICoreWebView2WebMessageReceivedEventArgs* args) {
    LPWSTR json = nullptr;
    if (FAILED(args->get_WebMessageAsJson(&json)) || json == nullptr) return;
    // Only texts are requests; anything else a page posts is not read.
    std::optional<PostedText> posted = posted_text_of(json);
    ::CoTaskMemFree(json);
    if (!posted) return;
    // The document that posted it: messages are not ordered with navigations, so the window's
    // committed document alone does not say who sent it.
    LPWSTR sender = nullptr;
    if (FAILED(args->get_Source(&sender)) || sender == nullptr) return;
    posted->set_sender(taken_text(sender));
    posted->set_files(files_sent_along(args));
    if (state.events.message) state.events.message(std::move(*posted));
}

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

std::expected<void, std::string> listen_to_view(WebView2View::State& state) {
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
    listen<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2ProcessFailedEventArgs>(
        state, IID_ICoreWebView2ProcessFailedEventHandler, &ICoreWebView2::add_ProcessFailed,
        [](WebView2View::State& s, ICoreWebView2ProcessFailedEventArgs* args) {
            COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
            if (FAILED(args->get_ProcessFailedKind(&kind))) return;
            if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
                if (s.events.browser_process_gone) s.events.browser_process_gone();
            } else if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) {
                if (s.events.render_process_gone) s.events.render_process_gone();
            } else if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) {
                // Raised again every few seconds while a script runs long; the page lives.
                if (s.events.render_process_unresponsive) s.events.render_process_unresponsive();
            }
            // Frames' and helper processes' failures the runtime mends by itself.
        });
    listen<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2NewWindowRequestedEventArgs>(
        state, IID_ICoreWebView2NewWindowRequestedEventHandler,
        &ICoreWebView2::add_NewWindowRequested,
        // Pages never open windows of their own; the bridge is the only way to make one.
        [](WebView2View::State&, ICoreWebView2NewWindowRequestedEventArgs* args) {
            args->put_Handled(TRUE);
        });
    listen<ICoreWebView2WindowCloseRequestedEventHandler, IUnknown>(
        state, IID_ICoreWebView2WindowCloseRequestedEventHandler,
        &ICoreWebView2::add_WindowCloseRequested, [](WebView2View::State& s, IUnknown*) {
            if (s.events.close_requested) s.events.close_requested();
        });
    listen<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2WebMessageReceivedEventArgs>(
        state, IID_ICoreWebView2WebMessageReceivedEventHandler,
        &ICoreWebView2::add_WebMessageReceived, deliver_message);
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

// A frame's page may post too, where the runtime lets the program hear frames; its texts go
// the same way as the top document's, and the core admits them as it does on Linux, where
// frames post on the same channel: a frame never holds the key.
void listen_to_frames(WebView2View::State& state) {
    ICoreWebView2_4* fourth = nullptr;
    if (FAILED(
            state.view->QueryInterface(IID_ICoreWebView2_4, reinterpret_cast<void**>(&fourth)))) {
        return;
    }
    ComReference<ICoreWebView2_4> held(fourth);
    std::weak_ptr<WebView2View::State> weak = state.self;
    using Created =
        EventHandler<ICoreWebView2FrameCreatedEventHandler, ICoreWebView2FrameCreatedEventArgs>;
    ComReference<Created> created(Created::make(
        IID_ICoreWebView2FrameCreatedEventHandler,
        [weak](ICoreWebView2*, ICoreWebView2FrameCreatedEventArgs* args) {
            ICoreWebView2Frame* frame = nullptr;
            if (args == nullptr || FAILED(args->get_Frame(&frame)) || frame == nullptr) return S_OK;
            ComReference<ICoreWebView2Frame> held_frame(frame);
            ICoreWebView2Frame2* second = nullptr;
            if (FAILED(frame->QueryInterface(IID_ICoreWebView2Frame2,
                                             reinterpret_cast<void**>(&second)))) {
                return S_OK;
            }
            ComReference<ICoreWebView2Frame2> held_second(second);
            using Posted =
                ComHandler<ICoreWebView2FrameWebMessageReceivedEventHandler, ICoreWebView2Frame*,
                           ICoreWebView2WebMessageReceivedEventArgs*>;
            ComReference<Posted> posted(Posted::make(
                IID_ICoreWebView2FrameWebMessageReceivedEventHandler,
                [weak](ICoreWebView2Frame*, ICoreWebView2WebMessageReceivedEventArgs* message) {
                    if (auto alive = weak.lock(); alive && message != nullptr) {
                        deliver_message(*alive, message);
                    }
                    return S_OK;
                }));
            EventRegistrationToken token{};
            second->add_WebMessageReceived(posted.get(), &token);
            return S_OK;
        }));
    EventRegistrationToken token{};
    held->add_FrameCreated(created.get(), &token);
}

std::wstring profile_name(ThemeName theme) {
    return theme == ThemeName::Dark ? L"zelvarion-dark" : L"zelvarion-light";
}

ComReference<ICoreWebView2ControllerOptions> themed_profile_options(
    const ComReference<ICoreWebView2Environment>& environment, ThemeName theme) {
    ICoreWebView2Environment10* tenth = nullptr;
    if (FAILED(environment->QueryInterface(IID_ICoreWebView2Environment10,
                                           reinterpret_cast<void**>(&tenth)))) {
        return {};
    }
    ComReference<ICoreWebView2Environment10> held(tenth);
    ICoreWebView2ControllerOptions* options = nullptr;
    if (FAILED(held->CreateCoreWebView2ControllerOptions(&options)) || options == nullptr)
        return {};
    ComReference<ICoreWebView2ControllerOptions> made(options);
    if (FAILED(made->put_ProfileName(profile_name(theme).c_str()))) return {};
    return made;
}

template <typename Handler>
HRESULT create_with_options(const ComReference<ICoreWebView2Environment>& environment, HWND parent,
                            const ComReference<ICoreWebView2ControllerOptions>& options,
                            const Handler& handler) {
    ICoreWebView2Environment10* tenth = nullptr;
    const HRESULT asked = environment->QueryInterface(IID_ICoreWebView2Environment10,
                                                      reinterpret_cast<void**>(&tenth));
    if (FAILED(asked)) return asked;
    ComReference<ICoreWebView2Environment10> held(tenth);
    return held->CreateCoreWebView2ControllerWithOptions(parent, options.get(), handler.get());
}

// On the window's own profile: the windows sharing it have the same theme.
void set_color_scheme(ICoreWebView2* view, ThemeName theme) {
    ICoreWebView2_13* thirteenth = nullptr;
    if (FAILED(view->QueryInterface(IID_ICoreWebView2_13, reinterpret_cast<void**>(&thirteenth)))) {
        return;
    }
    ComReference<ICoreWebView2_13> held(thirteenth);
    ICoreWebView2Profile* profile = nullptr;
    if (FAILED(held->get_Profile(&profile)) || profile == nullptr) return;
    ComReference<ICoreWebView2Profile> held_profile(profile);
    held_profile->put_PreferredColorScheme(theme == ThemeName::Dark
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

std::expected<std::unique_ptr<WebView2View>, std::string> WebView2View::create(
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
    // Windows of one theme share that theme's profile; without named profiles the scheme stays
    // the system's, since setting it on the one profile would change every window.
    ComReference<ICoreWebView2ControllerOptions> options;
    if (setup.theme) options = themed_profile_options(environment, *setup.theme);
    const HRESULT started = options
                                ? create_with_options(environment, parent, options, handler)
                                : environment->CreateCoreWebView2Controller(parent, handler.get());
    if (FAILED(started)) {
        return std::unexpected("the web view cannot be made: " + hresult_text(started));
    }
    if (!run_messages_until(answer->given)) {
        return std::unexpected(std::string("the program was ended before its web view was made"));
    }
    if (FAILED(answer->outcome) || !answer->controller) {
        return std::unexpected("the web view cannot be made: " + hresult_text(answer->outcome));
    }
    ICoreWebView2* view = nullptr;
    const HRESULT got = answer->controller->get_CoreWebView2(&view);
    if (FAILED(got) || view == nullptr) {
        answer->controller->Close();
        return std::unexpected("the web view cannot be reached: " + hresult_text(got));
    }

    auto state = std::make_shared<State>();
    state->self = state;
    state->environment = environment;
    state->parent = parent;
    state->controller = answer->controller;
    state->view = ComReference<ICoreWebView2>(view);
    state->events = std::move(setup.events);

    if (options) set_color_scheme(view, *setup.theme);
    apply_settings(view, *setup.record);
    if (setup.record->transparent) make_transparent(state->controller.get());
    allow_dropped_files(state->controller.get());
    // Before the first navigation: the start page itself comes through the filter.
    if (auto filtered = add_app_origin_filter(view); !filtered) {
        state->controller->Close();
        return std::unexpected(filtered.error());
    }
    if (auto listening = listen_to_view(*state); !listening) {
        state->controller->Close();
        return std::unexpected(listening.error());
    }
    listen_to_frames(*state);
    allow_autoplay_in_profile(view, setup.autoplay);
    answer_permission_requests(view, std::move(setup.autoplay));
    std::unique_ptr<WebView2View> made(new WebView2View(state));
    if (!setup.injected_script.empty()) {
        if (auto added = add_document_script(view, setup.injected_script); !added) {
            return std::unexpected(added.error());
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
