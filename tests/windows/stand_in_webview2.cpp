// A stand-in for the WebView2 loader and runtime, for the Wine tests only (no runtime runs
// under Wine): a DLL with the loader's export, built against the SDK's header in its C form.
// It records what the program asks in webview2-calls.txt beside itself and plays the engine's
// part as webview2-mode.txt beside it says: "succeed" answers with an environment, "fail
// 0x<code>" with that failure, "no-controller 0x<code>" with an environment that answers every
// controller with that failure; each answer comes later, through the asking thread's messages,
// as the runtime's do.
//
// In mode "chromium <host>:<port>" a driver on the Linux side plays the engine with a real
// Chromium, over a loopback connection (stand_in_chromium_link.cpp): the program's calls go to
// it as ops, its events come back and are raised on the program's UI thread, and each web view
// gets a child window of its own that shows the page and hands input to it
// (stand_in_view_window.cpp), and a page's script dialog is the runtime's own
// (stand_in_script_dialog.cpp).
//
// The test plays the page: once an environment is answered, the stand-in looks for
// webview2-command.txt beside itself every 20 ms on the program's UI thread, acts it out on the
// WebView (a request, a navigation, a failed process, ...) and writes what came of it to
// webview2-answer.txt (and a response's body to webview2-answer.body). Slots the program is not
// expected to use answer E_NOTIMPL.
#define CINTERFACE
#define COBJMACROS
#include <windows.h>
#include <WebView2.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "stand_in_chromium_link.h"
#include "stand_in_json.h"
#include "stand_in_script_dialog.h"
#include "stand_in_view_window.h"

namespace {

std::filesystem::path beside_this(const wchar_t* name) {
    HMODULE self = nullptr;
    ::GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCWSTR>(&beside_this), &self);
    wchar_t path[MAX_PATH];
    ::GetModuleFileNameW(self, path, MAX_PATH);
    return std::filesystem::path(path).parent_path() / name;
}

std::string utf8_of(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                             nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(),
                          length, nullptr, nullptr);
    return text;
}

std::wstring wide_of(const std::string& text) {
    if (text.empty()) return {};
    const int length =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                          length);
    return wide;
}

// The program may hand over null where a string is optional.
std::string utf8_of(LPCWSTR wide) {
    return wide != nullptr ? utf8_of(std::wstring(wide)) : std::string();
}

std::string hex_of(HRESULT code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(code));
    return text;
}

void record(const std::string& line) {
    std::ofstream(beside_this(L"webview2-calls.txt"), std::ios::app) << line << "\n";
}

// A whole file or none: the test polls for these, so it must never see one half written.
void write_whole(const wchar_t* name, const std::string& content) {
    const std::filesystem::path target = beside_this(name);
    std::filesystem::path part = target;
    part += L".part";
    std::ofstream(part, std::ios::binary | std::ios::trunc) << content;
    ::MoveFileExW(part.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
}

// Strings the program receives are its to free with CoTaskMemFree.
LPWSTR task_copy(const std::wstring& text) {
    auto* copy = static_cast<LPWSTR>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (copy != nullptr) std::copy(text.c_str(), text.c_str() + text.size() + 1, copy);
    return copy;
}

HRESULT give_text(const std::wstring& text, LPWSTR* out) {
    if (out == nullptr) return E_POINTER;
    *out = task_copy(text);
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

template <typename Value>
HRESULT give(Value value, Value* out) {
    if (out == nullptr) return E_POINTER;
    *out = value;
    return S_OK;
}

// Calls the test has the runtime refuse, one "<member> 0x<HRESULT>" a line in
// webview2-refuse.txt: what the reference lets a call fail with, whatever the stand-in plays.
std::optional<HRESULT> refusal_of(std::string_view member) {
    std::ifstream table(beside_this(L"webview2-refuse.txt"));
    std::string name;
    std::string code;
    while (table >> name >> code) {
        if (name == member) {
            record(std::string("refused ") + std::string(member));
            return static_cast<HRESULT>(std::strtoul(code.c_str(), nullptr, 16));
        }
    }
    return std::nullopt;
}

// Every slot this stand-in does not play; one function serves them all on x64, where every
// method has the same calling convention and the arguments are ignored.
HRESULT STDMETHODCALLTYPE not_played() {
    return E_NOTIMPL;
}

// The browsers the runtime runs, numbered: each environment, and the WebViews and controllers
// made from it, belong to one. Once it is gone the runtime refuses every call on them; the
// record shows the program went on using them. An environment made after that starts the next.
int current_browser = 1;
int last_gone_browser = 0;
// The browsers whose exit was not raised yet: their processes still hold the data folder.
std::vector<int> exiting_browsers;
const HRESULT gone_error = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

bool refused_after_exit(int browser) {
    if (browser > last_gone_browser) return false;
    record("call after browser exit");
    return true;
}

// Answers later, through the asking thread's messages, as the runtime's callbacks come.
std::map<UINT_PTR, std::function<void()>>& waiting_tasks() {
    static std::map<UINT_PTR, std::function<void()>> tasks;
    return tasks;
}

void CALLBACK run_later(HWND, UINT, UINT_PTR timer, DWORD) {
    ::KillTimer(nullptr, timer);
    auto& tasks = waiting_tasks();
    const auto found = tasks.find(timer);
    if (found == tasks.end()) return;
    auto task = std::move(found->second);
    tasks.erase(found);
    task();
}

void later(std::function<void()> task) {
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 10, run_later);
    if (timer != 0) waiting_tasks().emplace(timer, std::move(task));
}

// ---- The Chromium driver ----

// The browser the driver's connection plays; 0 while none is connected.
int driver_browser = 0;

// An op for what the program asked of an object of that browser; once the browser is gone its
// objects ask nothing of the next one.
void tell_driver(int browser, const stand_in::JsonWriter& op, std::string_view bytes = {}) {
    if (browser != 0 && browser == driver_browser) stand_in::send_to_driver(op.text(), bytes);
}

// Ops the driver answers with "done", by their number. A completion is given the answer, or
// null where the browser went first: then it lets go of what it holds, unanswered.
using DriverCompletion = std::function<void(const stand_in::JsonObject*)>;
std::int64_t last_driver_op = 0;
std::map<std::int64_t, DriverCompletion> awaiting_driver;

std::int64_t await_driver(DriverCompletion completion) {
    awaiting_driver.emplace(++last_driver_op, std::move(completion));
    return last_driver_op;
}

void drop_awaited_completions() {
    auto dropped = std::move(awaiting_driver);
    awaiting_driver.clear();
    for (auto& [op, completion] : dropped) completion(nullptr);
}

// The objects in C form: each a struct whose first member is its interface, so the interface
// pointer is the object's address, with its own reference count. The IUnknown part is shared.
template <typename Object, typename Face>
ULONG STDMETHODCALLTYPE add_ref(Face* self) {
    return static_cast<ULONG>(::InterlockedIncrement(&reinterpret_cast<Object*>(self)->references));
}

template <typename Object, typename Face>
ULONG STDMETHODCALLTYPE release(Face* self) {
    auto* object = reinterpret_cast<Object*>(self);
    const LONG left = ::InterlockedDecrement(&object->references);
    if (left == 0) delete object;
    return static_cast<ULONG>(left);
}

template <typename Object, typename Face>
HRESULT STDMETHODCALLTYPE query(Face* self, REFIID asked, void** object) {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(asked, IID_IUnknown) || Object::answers(asked)) {
        *object = self;
        add_ref<Object>(self);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

template <typename Object, typename Table>
Table unplayed_table(void* fallback = reinterpret_cast<void*>(&not_played)) {
    Table made{};
    auto** slots = reinterpret_cast<void**>(&made);
    for (std::size_t at = 0; at < sizeof(made) / sizeof(void*); ++at) {
        slots[at] = fallback;
    }
    made.QueryInterface = query<Object>;
    made.AddRef = add_ref<Object>;
    made.Release = release<Object>;
    return made;
}

template <typename Object>
Object* self_of(void* face) {
    return reinterpret_cast<Object*>(face);
}

// Holds a reference to an object in C form and gives it back when it goes.
template <typename Face>
class Held {
  public:
    Held() = default;
    explicit Held(Face* taken) : face_(taken) {}
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() { reset(); }
    void reset(Face* other = nullptr) {
        if (other != nullptr) other->lpVtbl->AddRef(other);
        if (face_ != nullptr) face_->lpVtbl->Release(face_);
        face_ = other;
    }
    Face* get() const { return face_; }

  private:
    Face* face_ = nullptr;
};

// ---- Settings ----

// Every flag starts TRUE, as ICoreWebView2Settings documents each one's default; the third
// version's AreBrowserAcceleratorKeysEnabled (reload, zoom and print keys among them) too.
constexpr std::array<const char*, 10> setting_names{"IsScriptEnabled",
                                                    "IsWebMessageEnabled",
                                                    "AreDefaultScriptDialogsEnabled",
                                                    "IsStatusBarEnabled",
                                                    "AreDevToolsEnabled",
                                                    "AreDefaultContextMenusEnabled",
                                                    "AreHostObjectsAllowed",
                                                    "IsZoomControlEnabled",
                                                    "IsBuiltInErrorPageEnabled",
                                                    "AreBrowserAcceleratorKeysEnabled"};

ICoreWebView2Settings3Vtbl* settings_table();

struct Settings {
    ICoreWebView2Settings3 face{settings_table()};
    LONG references = 1;
    std::array<BOOL, setting_names.size()> flags{TRUE, TRUE, TRUE, TRUE, TRUE,
                                                 TRUE, TRUE, TRUE, TRUE, TRUE};
    std::wstring user_agent = L"StandIn/1.0";

    static bool answers(REFIID asked) {
        return IsEqualIID(asked, IID_ICoreWebView2Settings) ||
               IsEqualIID(asked, IID_ICoreWebView2Settings2) ||
               IsEqualIID(asked, IID_ICoreWebView2Settings3);
    }
};

template <std::size_t At>
HRESULT STDMETHODCALLTYPE get_flag(ICoreWebView2Settings3* self, BOOL* value) {
    return give(self_of<Settings>(self)->flags[At], value);
}

template <std::size_t At>
HRESULT STDMETHODCALLTYPE put_flag(ICoreWebView2Settings3* self, BOOL value) {
    self_of<Settings>(self)->flags[At] = value;
    record(std::string("settings ") + setting_names[At] + "=" + (value ? "1" : "0"));
    return S_OK;
}

HRESULT STDMETHODCALLTYPE get_user_agent(ICoreWebView2Settings3* self, LPWSTR* value) {
    return give_text(self_of<Settings>(self)->user_agent, value);
}

HRESULT STDMETHODCALLTYPE put_user_agent(ICoreWebView2Settings3* self, LPCWSTR value) {
    self_of<Settings>(self)->user_agent = value != nullptr ? value : L"";
    record("settings UserAgent=" + utf8_of(value));
    return S_OK;
}

std::string shown_settings(const Settings& settings) {
    std::string shown;
    for (std::size_t at = 0; at < setting_names.size(); ++at) {
        shown += std::string(at == 0 ? "" : "\n") + setting_names[at] + "=" +
                 (settings.flags[at] ? "1" : "0");
    }
    return shown;
}

ICoreWebView2Settings3Vtbl* settings_table() {
    static ICoreWebView2Settings3Vtbl table = [] {
        auto made = unplayed_table<Settings, ICoreWebView2Settings3Vtbl>();
        made.get_IsScriptEnabled = get_flag<0>;
        made.put_IsScriptEnabled = put_flag<0>;
        made.get_IsWebMessageEnabled = get_flag<1>;
        made.put_IsWebMessageEnabled = put_flag<1>;
        made.get_AreDefaultScriptDialogsEnabled = get_flag<2>;
        made.put_AreDefaultScriptDialogsEnabled = put_flag<2>;
        made.get_IsStatusBarEnabled = get_flag<3>;
        made.put_IsStatusBarEnabled = put_flag<3>;
        made.get_AreDevToolsEnabled = get_flag<4>;
        made.put_AreDevToolsEnabled = put_flag<4>;
        made.get_AreDefaultContextMenusEnabled = get_flag<5>;
        made.put_AreDefaultContextMenusEnabled = put_flag<5>;
        made.get_AreHostObjectsAllowed = get_flag<6>;
        made.put_AreHostObjectsAllowed = put_flag<6>;
        made.get_IsZoomControlEnabled = get_flag<7>;
        made.put_IsZoomControlEnabled = put_flag<7>;
        made.get_IsBuiltInErrorPageEnabled = get_flag<8>;
        made.put_IsBuiltInErrorPageEnabled = put_flag<8>;
        made.get_AreBrowserAcceleratorKeysEnabled = get_flag<9>;
        made.put_AreBrowserAcceleratorKeysEnabled = put_flag<9>;
        made.get_UserAgent = get_user_agent;
        made.put_UserAgent = put_user_agent;
        return made;
    }();
    return &table;
}

// ---- Web resource response and request ----

ICoreWebView2WebResourceResponseVtbl* response_table();

struct Response {
    ICoreWebView2WebResourceResponse face{response_table()};
    LONG references = 1;
    Held<IStream> content;
    int status = 200;
    std::wstring reason;
    std::wstring headers;

    static bool answers(REFIID asked) {
        return IsEqualIID(asked, IID_ICoreWebView2WebResourceResponse);
    }
};

HRESULT STDMETHODCALLTYPE response_get_content(ICoreWebView2WebResourceResponse* self,
                                               IStream** content) {
    if (content == nullptr) return E_POINTER;
    *content = self_of<Response>(self)->content.get();
    if (*content != nullptr) IStream_AddRef(*content);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE response_put_content(ICoreWebView2WebResourceResponse* self,
                                               IStream* content) {
    self_of<Response>(self)->content.reset(content);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE response_get_status(ICoreWebView2WebResourceResponse* self, int* status) {
    return give(self_of<Response>(self)->status, status);
}

HRESULT STDMETHODCALLTYPE response_put_status(ICoreWebView2WebResourceResponse* self, int status) {
    self_of<Response>(self)->status = status;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE response_get_reason(ICoreWebView2WebResourceResponse* self,
                                              LPWSTR* reason) {
    return give_text(self_of<Response>(self)->reason, reason);
}

HRESULT STDMETHODCALLTYPE response_put_reason(ICoreWebView2WebResourceResponse* self,
                                              LPCWSTR reason) {
    self_of<Response>(self)->reason = reason != nullptr ? reason : L"";
    return S_OK;
}

ICoreWebView2WebResourceResponseVtbl* response_table() {
    static ICoreWebView2WebResourceResponseVtbl table = [] {
        auto made = unplayed_table<Response, ICoreWebView2WebResourceResponseVtbl>();
        made.get_Content = response_get_content;
        made.put_Content = response_put_content;
        made.get_StatusCode = response_get_status;
        made.put_StatusCode = response_put_status;
        made.get_ReasonPhrase = response_get_reason;
        made.put_ReasonPhrase = response_put_reason;
        return made;
    }();
    return &table;
}

ICoreWebView2WebResourceRequestVtbl* request_table();

struct Request {
    ICoreWebView2WebResourceRequest face{request_table()};
    LONG references = 1;
    std::wstring uri;
    std::wstring method = L"GET";

    static bool answers(REFIID asked) {
        return IsEqualIID(asked, IID_ICoreWebView2WebResourceRequest);
    }
};

HRESULT STDMETHODCALLTYPE request_get_uri(ICoreWebView2WebResourceRequest* self, LPWSTR* uri) {
    return give_text(self_of<Request>(self)->uri, uri);
}

HRESULT STDMETHODCALLTYPE request_get_method(ICoreWebView2WebResourceRequest* self,
                                             LPWSTR* method) {
    return give_text(self_of<Request>(self)->method, method);
}

ICoreWebView2WebResourceRequestVtbl* request_table() {
    static ICoreWebView2WebResourceRequestVtbl table = [] {
        auto made = unplayed_table<Request, ICoreWebView2WebResourceRequestVtbl>();
        made.get_Uri = request_get_uri;
        made.get_Method = request_get_method;
        return made;
    }();
    return &table;
}

// ---- Event arguments ----

ICoreWebView2WebResourceRequestedEventArgsVtbl* resource_requested_table();

struct ResourceRequestedArgs {
    ICoreWebView2WebResourceRequestedEventArgs face{resource_requested_table()};
    LONG references = 1;
    Held<ICoreWebView2WebResourceRequest> request;
    Held<ICoreWebView2WebResourceResponse> response;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;

    static bool answers(REFIID asked) {
        return IsEqualIID(asked, IID_ICoreWebView2WebResourceRequestedEventArgs);
    }
};

HRESULT STDMETHODCALLTYPE resource_get_request(ICoreWebView2WebResourceRequestedEventArgs* self,
                                               ICoreWebView2WebResourceRequest** request) {
    if (request == nullptr) return E_POINTER;
    *request = self_of<ResourceRequestedArgs>(self)->request.get();
    ICoreWebView2WebResourceRequest_AddRef(*request);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE resource_get_response(ICoreWebView2WebResourceRequestedEventArgs* self,
                                                ICoreWebView2WebResourceResponse** response) {
    if (response == nullptr) return E_POINTER;
    *response = self_of<ResourceRequestedArgs>(self)->response.get();
    if (*response != nullptr) ICoreWebView2WebResourceResponse_AddRef(*response);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE resource_put_response(ICoreWebView2WebResourceRequestedEventArgs* self,
                                                ICoreWebView2WebResourceResponse* response) {
    self_of<ResourceRequestedArgs>(self)->response.reset(response);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE resource_get_context(ICoreWebView2WebResourceRequestedEventArgs* self,
                                               COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) {
    return give(self_of<ResourceRequestedArgs>(self)->context, context);
}

ICoreWebView2WebResourceRequestedEventArgsVtbl* resource_requested_table() {
    static ICoreWebView2WebResourceRequestedEventArgsVtbl table = [] {
        auto made =
            unplayed_table<ResourceRequestedArgs, ICoreWebView2WebResourceRequestedEventArgsVtbl>();
        made.get_Request = resource_get_request;
        made.get_Response = resource_get_response;
        made.put_Response = resource_put_response;
        made.get_ResourceContext = resource_get_context;
        return made;
    }();
    return &table;
}

ICoreWebView2NavigationStartingEventArgsVtbl* navigation_starting_table();

struct NavigationStartingArgs {
    ICoreWebView2NavigationStartingEventArgs face{navigation_starting_table()};
    LONG references = 1;
    std::wstring uri;
    UINT64 navigation = 0;
    BOOL cancel = FALSE;

    static bool answers(REFIID asked) {
        return IsEqualIID(asked, IID_ICoreWebView2NavigationStartingEventArgs);
    }
};

HRESULT STDMETHODCALLTYPE starting_get_uri(ICoreWebView2NavigationStartingEventArgs* self,
                                           LPWSTR* uri) {
    return give_text(self_of<NavigationStartingArgs>(self)->uri, uri);
}

HRESULT STDMETHODCALLTYPE starting_get_false(ICoreWebView2NavigationStartingEventArgs*,
                                             BOOL* value) {
    return give(FALSE, value);
}

HRESULT STDMETHODCALLTYPE starting_get_cancel(ICoreWebView2NavigationStartingEventArgs* self,
                                              BOOL* cancel) {
    return give(self_of<NavigationStartingArgs>(self)->cancel, cancel);
}

HRESULT STDMETHODCALLTYPE starting_put_cancel(ICoreWebView2NavigationStartingEventArgs* self,
                                              BOOL cancel) {
    self_of<NavigationStartingArgs>(self)->cancel = cancel;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE starting_get_id(ICoreWebView2NavigationStartingEventArgs* self,
                                          UINT64* navigation) {
    return give(self_of<NavigationStartingArgs>(self)->navigation, navigation);
}

ICoreWebView2NavigationStartingEventArgsVtbl* navigation_starting_table() {
    static ICoreWebView2NavigationStartingEventArgsVtbl table = [] {
        auto made =
            unplayed_table<NavigationStartingArgs, ICoreWebView2NavigationStartingEventArgsVtbl>();
        made.get_Uri = starting_get_uri;
        made.get_IsUserInitiated = starting_get_false;
        made.get_IsRedirected = starting_get_false;
        made.get_Cancel = starting_get_cancel;
        made.put_Cancel = starting_put_cancel;
        made.get_NavigationId = starting_get_id;
        return made;
    }();
    return &table;
}

ICoreWebView2NavigationCompletedEventArgs2Vtbl* navigation_completed_table();

// ICoreWebView2NavigationCompletedEventArgs2: HttpStatusCode is the status of the response when
// the navigation got one, 0 when it got none. IsSuccess is false "for a navigation that ended up
// in an error page (failures due to no network, DNS lookup failure, HTTP server responds with
// 4xx)"; of 5xx the reference says nothing, and the page the server sent is shown: true.
struct NavigationCompletedArgs {
    ICoreWebView2NavigationCompletedEventArgs2 face{navigation_completed_table()};
    LONG references = 1;
    BOOL success = TRUE;
    COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    UINT64 navigation = 0;
    int http_status = 200;

    static bool answers(REFIID asked) {
        return IsEqualIID(asked, IID_ICoreWebView2NavigationCompletedEventArgs) ||
               IsEqualIID(asked, IID_ICoreWebView2NavigationCompletedEventArgs2);
    }
};

HRESULT STDMETHODCALLTYPE completed_get_success(ICoreWebView2NavigationCompletedEventArgs2* self,
                                                BOOL* success) {
    return give(self_of<NavigationCompletedArgs>(self)->success, success);
}

HRESULT STDMETHODCALLTYPE completed_get_status(ICoreWebView2NavigationCompletedEventArgs2* self,
                                               COREWEBVIEW2_WEB_ERROR_STATUS* status) {
    return give(self_of<NavigationCompletedArgs>(self)->status, status);
}

HRESULT STDMETHODCALLTYPE completed_get_id(ICoreWebView2NavigationCompletedEventArgs2* self,
                                           UINT64* navigation) {
    return give(self_of<NavigationCompletedArgs>(self)->navigation, navigation);
}

HRESULT STDMETHODCALLTYPE
completed_get_http_status(ICoreWebView2NavigationCompletedEventArgs2* self, int* status) {
    return give(self_of<NavigationCompletedArgs>(self)->http_status, status);
}

ICoreWebView2NavigationCompletedEventArgs2Vtbl* navigation_completed_table() {
    static ICoreWebView2NavigationCompletedEventArgs2Vtbl table = [] {
        auto made = unplayed_table<NavigationCompletedArgs,
                                   ICoreWebView2NavigationCompletedEventArgs2Vtbl>();
        made.get_IsSuccess = completed_get_success;
        made.get_WebErrorStatus = completed_get_status;
        made.get_NavigationId = completed_get_id;
        made.get_HttpStatusCode = completed_get_http_status;
        return made;
    }();
    return &table;
}

ICoreWebView2ContentLoadingEventArgsVtbl* content_loading_table();

struct ContentLoadingArgs {
    ICoreWebView2ContentLoadingEventArgs face{content_loading_table()};
    LONG references = 1;
    UINT64 navigation = 0;
    BOOL error_page = FALSE;  // the runtime's own page for a failed navigation

    static bool answers(REFIID asked) {
        return IsEqualIID(asked, IID_ICoreWebView2ContentLoadingEventArgs);
    }
};

HRESULT STDMETHODCALLTYPE loading_get_error_page(ICoreWebView2ContentLoadingEventArgs* self,
                                                 BOOL* error_page) {
    return give(self_of<ContentLoadingArgs>(self)->error_page, error_page);
}

HRESULT STDMETHODCALLTYPE loading_get_id(ICoreWebView2ContentLoadingEventArgs* self,
                                         UINT64* navigation) {
    return give(self_of<ContentLoadingArgs>(self)->navigation, navigation);
}

ICoreWebView2ContentLoadingEventArgsVtbl* content_loading_table() {
    static ICoreWebView2ContentLoadingEventArgsVtbl table = [] {
        auto made = unplayed_table<ContentLoadingArgs, ICoreWebView2ContentLoadingEventArgsVtbl>();
        made.get_IsErrorPage = loading_get_error_page;
        made.get_NavigationId = loading_get_id;
        return made;
    }();
    return &table;
}

ICoreWebView2SourceChangedEventArgsVtbl* source_changed_table();

struct SourceChangedArgs {
    ICoreWebView2SourceChangedEventArgs face{source_changed_table()};
    LONG references = 1;

    static bool answers(REFIID asked) {
        return IsEqualIID(asked, IID_ICoreWebView2SourceChangedEventArgs);
    }
};

HRESULT STDMETHODCALLTYPE source_get_new_document(ICoreWebView2SourceChangedEventArgs*,
                                                  BOOL* new_document) {
    return give(TRUE, new_document);
}

ICoreWebView2SourceChangedEventArgsVtbl* source_changed_table() {
    static ICoreWebView2SourceChangedEventArgsVtbl table = [] {
        auto made = unplayed_table<SourceChangedArgs, ICoreWebView2SourceChangedEventArgsVtbl>();
        made.get_IsNewDocument = source_get_new_document;
        return made;
    }();
    return &table;
}

ICoreWebView2ProcessFailedEventArgsVtbl* process_failed_table();

struct ProcessFailedArgs {
    ICoreWebView2ProcessFailedEventArgs face{process_failed_table()};
    LONG references = 1;
    COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;

    static bool answers(REFIID asked) {
        return IsEqualIID(asked, IID_ICoreWebView2ProcessFailedEventArgs);
    }
};

HRESULT STDMETHODCALLTYPE failed_get_kind(ICoreWebView2ProcessFailedEventArgs* self,
                                          COREWEBVIEW2_PROCESS_FAILED_KIND* kind) {
    return give(self_of<ProcessFailedArgs>(self)->kind, kind);
}

ICoreWebView2ProcessFailedEventArgsVtbl* process_failed_table() {
    static ICoreWebView2ProcessFailedEventArgsVtbl table = [] {
        auto made = unplayed_table<ProcessFailedArgs, ICoreWebView2ProcessFailedEventArgsVtbl>();
        made.get_ProcessFailedKind = failed_get_kind;
        return made;
    }();
    return &table;
}

// ---- Files sent along with a message ----

ICoreWebView2FileVtbl* file_table();

// ICoreWebView2File: a DOM File object of the page, with the path of the file it stands for.
struct File {
    ICoreWebView2File face{file_table()};
    LONG references = 1;
    std::wstring path;

    static bool answers(REFIID asked) { return IsEqualIID(asked, IID_ICoreWebView2File); }
};

HRESULT STDMETHODCALLTYPE file_get_path(ICoreWebView2File* self, LPWSTR* path) {
    return give_text(self_of<File>(self)->path, path);
}

ICoreWebView2FileVtbl* file_table() {
    static ICoreWebView2FileVtbl table = [] {
        auto made = unplayed_table<File, ICoreWebView2FileVtbl>();
        made.get_Path = file_get_path;
        return made;
    }();
    return &table;
}

ICoreWebView2ObjectCollectionViewVtbl* objects_table();

struct Objects {
    ICoreWebView2ObjectCollectionView face{objects_table()};
    LONG references = 1;
    std::vector<std::wstring> paths;

    static bool answers(REFIID asked) {
        return IsEqualIID(asked, IID_ICoreWebView2ObjectCollectionView);
    }
};

HRESULT STDMETHODCALLTYPE objects_get_count(ICoreWebView2ObjectCollectionView* self,
                                            UINT32* count) {
    return give(static_cast<UINT32>(self_of<Objects>(self)->paths.size()), count);
}

HRESULT STDMETHODCALLTYPE objects_get_at(ICoreWebView2ObjectCollectionView* self, UINT32 index,
                                         IUnknown** value) {
    if (value == nullptr) return E_POINTER;
    const auto& paths = self_of<Objects>(self)->paths;
    if (index >= paths.size()) return E_INVALIDARG;
    auto* file = new File{};
    file->path = paths[index];
    *value = reinterpret_cast<IUnknown*>(&file->face);
    return S_OK;
}

ICoreWebView2ObjectCollectionViewVtbl* objects_table() {
    static ICoreWebView2ObjectCollectionViewVtbl table = [] {
        auto made = unplayed_table<Objects, ICoreWebView2ObjectCollectionViewVtbl>();
        made.get_Count = objects_get_count;
        made.GetValueAtIndex = objects_get_at;
        return made;
    }();
    return &table;
}

ICoreWebView2WebMessageReceivedEventArgs2Vtbl* message_table();

// A value the page posted: window.chrome.webview.postMessage, or
// postMessageWithAdditionalObjects with the File objects of a drop
// (ICoreWebView2WebMessageReceivedEventArgs2::get_AdditionalObjects), held in its JSON form.
struct MessageArgs {
    ICoreWebView2WebMessageReceivedEventArgs2 face{message_table()};
    LONG references = 1;
    std::wstring source;
    std::wstring json;
    std::vector<std::wstring> files;

    static bool answers(REFIID asked) {
        return IsEqualIID(asked, IID_ICoreWebView2WebMessageReceivedEventArgs) ||
               IsEqualIID(asked, IID_ICoreWebView2WebMessageReceivedEventArgs2);
    }
};

HRESULT STDMETHODCALLTYPE message_get_source(ICoreWebView2WebMessageReceivedEventArgs2* self,
                                             LPWSTR* source) {
    return give_text(self_of<MessageArgs>(self)->source, source);
}

// The plain string form is a C string: it ends at the text's first NUL. A value other than a
// string has none: "this method fails with ... E_INVALIDARG".
HRESULT STDMETHODCALLTYPE message_as_string(ICoreWebView2WebMessageReceivedEventArgs2* self,
                                            LPWSTR* text) {
    if (text == nullptr) return E_POINTER;
    const auto string = stand_in::string_of_literal(self_of<MessageArgs>(self)->json);
    if (!string) {
        *text = nullptr;
        return E_INVALIDARG;
    }
    return give_text(*string, text);
}

// The JSON form of a string, as JSON.stringify writes it: every character kept, a NUL and a
// lone surrogate escaped.
std::wstring json_string(const std::wstring& text) {
    std::wstring json = L"\"";
    for (std::size_t at = 0; at < text.size(); ++at) {
        const wchar_t unit = text[at];
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        const bool paired =
            high && at + 1 < text.size() && text[at + 1] >= 0xDC00 && text[at + 1] <= 0xDFFF;
        if (unit == L'"' || unit == L'\\') {
            json += L'\\';
            json += unit;
        } else if (unit < 0x20 ||
                   (low && !(at > 0 && text[at - 1] >= 0xD800 && text[at - 1] <= 0xDBFF)) ||
                   (high && !paired)) {
            wchar_t escaped[8];
            std::swprintf(escaped, 8, L"\\u%04x", static_cast<unsigned>(unit));
            json += escaped;
        } else {
            json += unit;
        }
    }
    return json + L"\"";
}

HRESULT STDMETHODCALLTYPE message_as_json(ICoreWebView2WebMessageReceivedEventArgs2* self,
                                          LPWSTR* json) {
    return give_text(self_of<MessageArgs>(self)->json, json);
}

HRESULT STDMETHODCALLTYPE message_get_objects(ICoreWebView2WebMessageReceivedEventArgs2* self,
                                              ICoreWebView2ObjectCollectionView** objects) {
    if (objects == nullptr) return E_POINTER;
    auto* made = new Objects{};
    made->paths = self_of<MessageArgs>(self)->files;
    *objects = &made->face;
    return S_OK;
}

ICoreWebView2WebMessageReceivedEventArgs2Vtbl* message_table() {
    static ICoreWebView2WebMessageReceivedEventArgs2Vtbl table = [] {
        auto made = unplayed_table<MessageArgs, ICoreWebView2WebMessageReceivedEventArgs2Vtbl>();
        made.get_AdditionalObjects = message_get_objects;
        made.get_Source = message_get_source;
        made.TryGetWebMessageAsString = message_as_string;
        made.get_WebMessageAsJson = message_as_json;
        return made;
    }();
    return &table;
}

ICoreWebView2NewWindowRequestedEventArgsVtbl* new_window_table();

struct NewWindowArgs {
    ICoreWebView2NewWindowRequestedEventArgs face{new_window_table()};
    LONG references = 1;
    std::wstring uri;
    BOOL handled = FALSE;
    BOOL user_initiated = FALSE;
    Held<ICoreWebView2> new_window;

    static bool answers(REFIID asked) {
        return IsEqualIID(asked, IID_ICoreWebView2NewWindowRequestedEventArgs);
    }
};

HRESULT STDMETHODCALLTYPE new_window_get_uri(ICoreWebView2NewWindowRequestedEventArgs* self,
                                             LPWSTR* uri) {
    return give_text(self_of<NewWindowArgs>(self)->uri, uri);
}

HRESULT STDMETHODCALLTYPE new_window_put_window(ICoreWebView2NewWindowRequestedEventArgs* self,
                                                ICoreWebView2* window) {
    record("new window given");
    self_of<NewWindowArgs>(self)->new_window.reset(window);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE new_window_get_window(ICoreWebView2NewWindowRequestedEventArgs* self,
                                                ICoreWebView2** window) {
    if (window == nullptr) return E_POINTER;
    *window = self_of<NewWindowArgs>(self)->new_window.get();
    if (*window != nullptr) ICoreWebView2_AddRef(*window);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE new_window_put_handled(ICoreWebView2NewWindowRequestedEventArgs* self,
                                                 BOOL handled) {
    self_of<NewWindowArgs>(self)->handled = handled;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE new_window_get_handled(ICoreWebView2NewWindowRequestedEventArgs* self,
                                                 BOOL* handled) {
    return give(self_of<NewWindowArgs>(self)->handled, handled);
}

HRESULT STDMETHODCALLTYPE new_window_get_user_initiated(
    ICoreWebView2NewWindowRequestedEventArgs* self, BOOL* user_initiated) {
    return give(self_of<NewWindowArgs>(self)->user_initiated, user_initiated);
}

ICoreWebView2NewWindowRequestedEventArgsVtbl* new_window_table() {
    static ICoreWebView2NewWindowRequestedEventArgsVtbl table = [] {
        auto made = unplayed_table<NewWindowArgs, ICoreWebView2NewWindowRequestedEventArgsVtbl>();
        made.get_Uri = new_window_get_uri;
        made.put_NewWindow = new_window_put_window;
        made.get_NewWindow = new_window_get_window;
        made.put_Handled = new_window_put_handled;
        made.get_Handled = new_window_get_handled;
        made.get_IsUserInitiated = new_window_get_user_initiated;
        return made;
    }();
    return &table;
}

template <typename Object>
Held<decltype(Object::face)> fresh() {
    return Held<decltype(Object::face)>(&(new Object{})->face);
}

// ---- WebView ----

enum class Event : std::size_t {
    navigation_starting,
    content_loading,
    source_changed,
    history_changed,
    navigation_completed,
    frame_navigation_starting,
    new_window_requested,
    window_close_requested,
    process_failed,
    web_resource_requested,
    web_message_received,
    document_title_changed,
    contains_full_screen_element_changed,
    frame_created,
    permission_requested,
    download_starting,
};

constexpr std::array<const char*, 16> event_names{"NavigationStarting",
                                                  "ContentLoading",
                                                  "SourceChanged",
                                                  "HistoryChanged",
                                                  "NavigationCompleted",
                                                  "FrameNavigationStarting",
                                                  "NewWindowRequested",
                                                  "WindowCloseRequested",
                                                  "ProcessFailed",
                                                  "WebResourceRequested",
                                                  "WebMessageReceived",
                                                  "DocumentTitleChanged",
                                                  "ContainsFullScreenElementChanged",
                                                  "FrameCreated",
                                                  "PermissionRequested",
                                                  "DownloadStarting"};

const char* name_of(Event event) {
    return event_names[static_cast<std::size_t>(event)];
}

struct Registration {
    Event event;
    IUnknown* handler;
    INT64 token;
};

struct Filter {
    std::wstring uri;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds =
        COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT;
};

ICoreWebView2Vtbl* webview_table();
ICoreWebView2Vtbl* webview22_table();

// A filter added without source kinds is one for documents alone
// (AddWebResourceRequestedFilter against ICoreWebView2_22's variant).
struct SourceKinds {
    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds =
        COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT;
};

struct WebView;
// Every WebView alive: a lost browser process is reported by each of its own.
std::vector<WebView*> webviews;

struct WebView {
    // The 22nd version's table, which begins with the first's: frames are reported, the
    // profile is shared, and filters may name the request's source kinds.
    ICoreWebView2 face{webview22_table()};
    LONG references = 1;
    Held<ICoreWebView2Settings3> settings{&(new Settings{})->face};
    std::wstring source = L"about:blank";
    std::wstring pending;
    std::wstring starting;  // where the navigation under way goes, as NavigationStarting said
    UINT64 navigation = 0;
    // Documents committed in its history: a script may close only a window of one (none is
    // opened by a script here, as the program handles every NewWindowRequested).
    int documents = 0;
    int browser = current_browser;
    std::wstring profile;  // the profile's name; empty: the environment's default profile
    bool closed = false;
    int view = 0;  // the driver's number of it; 0 in the file-driven modes
    // Scripts added whose completion has not run yet: until then they are not in place.
    int scripts_pending = 0;
    std::vector<Filter> filters;
    std::vector<Registration> registrations;

    WebView() { webviews.push_back(this); }
    ~WebView() {
        std::erase(webviews, this);
        for (const auto& registration : registrations) IUnknown_Release(registration.handler);
    }

    static bool answers(REFIID asked) {
        static const IID* const versions[] = {
            &IID_ICoreWebView2,    &IID_ICoreWebView2_2,  &IID_ICoreWebView2_3,
            &IID_ICoreWebView2_4,  &IID_ICoreWebView2_5,  &IID_ICoreWebView2_6,
            &IID_ICoreWebView2_7,  &IID_ICoreWebView2_8,  &IID_ICoreWebView2_9,
            &IID_ICoreWebView2_10, &IID_ICoreWebView2_11, &IID_ICoreWebView2_12,
            &IID_ICoreWebView2_13, &IID_ICoreWebView2_14, &IID_ICoreWebView2_15,
            &IID_ICoreWebView2_16, &IID_ICoreWebView2_17, &IID_ICoreWebView2_18,
            &IID_ICoreWebView2_19, &IID_ICoreWebView2_20, &IID_ICoreWebView2_21,
            &IID_ICoreWebView2_22};
        return std::any_of(std::begin(versions), std::end(versions),
                           [&](const IID* version) { return IsEqualIID(asked, *version); });
    }
};

WebView* webview_of(ICoreWebView2* self) {
    return self_of<WebView>(self);
}

// On x64 every method takes its object first, in the same register, so one fallback still
// knows whose browser it asks.
HRESULT STDMETHODCALLTYPE webview_not_played(ICoreWebView2* self) {
    return refused_after_exit(webview_of(self)->browser) ? gone_error : E_NOTIMPL;
}

INT64 last_token = 0;

template <Event event, typename Handler>
HRESULT STDMETHODCALLTYPE add_handler(ICoreWebView2* self, Handler* handler,
                                      EventRegistrationToken* token) {
    if (refused_after_exit(webview_of(self)->browser)) return gone_error;
    if (handler == nullptr || token == nullptr) return E_POINTER;
    if (const auto refused = refusal_of(std::string("add_") + name_of(event))) return *refused;
    auto* unknown = reinterpret_cast<IUnknown*>(handler);
    IUnknown_AddRef(unknown);
    token->value = ++last_token;
    webview_of(self)->registrations.push_back({event, unknown, token->value});
    record(std::string("handler added ") + name_of(event));
    return S_OK;
}

template <Event event>
HRESULT STDMETHODCALLTYPE remove_handler(ICoreWebView2* self, EventRegistrationToken token) {
    if (refused_after_exit(webview_of(self)->browser)) return gone_error;
    auto& registrations = webview_of(self)->registrations;
    for (auto at = registrations.begin(); at != registrations.end(); ++at) {
        if (at->event == event && at->token == token.value) {
            IUnknown* handler = at->handler;
            registrations.erase(at);
            record(std::string("handler removed ") + name_of(event));
            IUnknown_Release(handler);
            return S_OK;
        }
    }
    record(std::string("handler not found ") + name_of(event));
    return S_OK;
}

// Calls every handler of the event as the runtime does, the WebView the sender. A handler may
// remove itself or others while it runs, so the calls go by a copy of the list.
template <typename Handler, typename Arguments>
void fire(WebView* webview, Event event, Arguments* arguments) {
    std::vector<IUnknown*> handlers;
    for (const auto& registration : webview->registrations) {
        if (registration.event != event) continue;
        IUnknown_AddRef(registration.handler);
        handlers.push_back(registration.handler);
    }
    for (IUnknown* unknown : handlers) {
        auto* handler = reinterpret_cast<Handler*>(unknown);
        const HRESULT result = handler->lpVtbl->Invoke(handler, &webview->face, arguments);
        if (FAILED(result)) {
            record(std::string("handler failed ") + name_of(event) + " " + hex_of(result));
        }
        IUnknown_Release(unknown);
    }
}

HRESULT STDMETHODCALLTYPE webview_get_settings(ICoreWebView2* self,
                                               ICoreWebView2Settings** settings) {
    if (refused_after_exit(webview_of(self)->browser)) return gone_error;
    if (settings == nullptr) return E_POINTER;
    ICoreWebView2Settings3* held = webview_of(self)->settings.get();
    ICoreWebView2Settings3_AddRef(held);
    *settings = reinterpret_cast<ICoreWebView2Settings*>(held);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE webview_get_source(ICoreWebView2* self, LPWSTR* uri) {
    if (refused_after_exit(webview_of(self)->browser)) return gone_error;
    return give_text(webview_of(self)->source, uri);
}

HRESULT STDMETHODCALLTYPE webview_navigate(ICoreWebView2* self, LPCWSTR uri) {
    if (refused_after_exit(webview_of(self)->browser)) return gone_error;
    if (uri == nullptr) return E_INVALIDARG;
    // A refused navigation starts nothing: no event follows.
    if (const auto refused = refusal_of("Navigate")) return *refused;
    auto* webview = webview_of(self);
    if (webview->scripts_pending > 0) record("navigate before the added script is ready");
    record("navigate " + utf8_of(uri));
    webview->pending = uri;
    tell_driver(webview->browser, stand_in::JsonWriter()
                                      .add("op", "navigate")
                                      .add("view", webview->view)
                                      .add("url", std::wstring_view(uri)));
    return S_OK;
}

HRESULT STDMETHODCALLTYPE webview_reload(ICoreWebView2* self) {
    if (refused_after_exit(webview_of(self)->browser)) return gone_error;
    record("reload");
    tell_driver(webview_of(self)->browser,
                stand_in::JsonWriter().add("op", "reload").add("view", webview_of(self)->view));
    return S_OK;
}

HRESULT STDMETHODCALLTYPE webview_stop(ICoreWebView2* self) {
    if (refused_after_exit(webview_of(self)->browser)) return gone_error;
    record("stop");
    tell_driver(webview_of(self)->browser,
                stand_in::JsonWriter().add("op", "stop").add("view", webview_of(self)->view));
    return S_OK;
}

HRESULT STDMETHODCALLTYPE webview_add_filter(ICoreWebView2* self, const LPCWSTR uri,
                                             const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
    if (refused_after_exit(webview_of(self)->browser)) return gone_error;
    if (uri == nullptr) return E_INVALIDARG;
    if (const auto refused = refusal_of("AddWebResourceRequestedFilter")) return *refused;
    record("filter " + utf8_of(uri) + " " + std::to_string(static_cast<int>(context)));
    webview_of(self)->filters.push_back({uri, context});
    return S_OK;
}

HRESULT STDMETHODCALLTYPE webview_remove_filter(ICoreWebView2* self, const LPCWSTR uri,
                                                const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
    if (refused_after_exit(webview_of(self)->browser)) return gone_error;
    if (uri == nullptr) return E_INVALIDARG;
    record("filter removed " + utf8_of(uri) + " " + std::to_string(static_cast<int>(context)));
    auto& filters = webview_of(self)->filters;
    for (auto at = filters.begin(); at != filters.end(); ++at) {
        if (at->uri == uri && at->context == context) {
            filters.erase(at);
            break;
        }
    }
    return S_OK;
}

int last_script_id = 0;

HRESULT STDMETHODCALLTYPE
webview_add_script(ICoreWebView2* self, LPCWSTR script,
                   ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
    if (refused_after_exit(webview_of(self)->browser)) return gone_error;
    if (script == nullptr) return E_INVALIDARG;
    const std::string text = utf8_of(script);
    record("script added " + std::to_string(text.size()));
    write_whole(L"webview2-added-script.txt", text);
    // In place only once the completion has run, whether or not anyone hears of it.
    auto* webview = webview_of(self);
    ++webview->scripts_pending;
    ICoreWebView2_AddRef(self);
    if (handler != nullptr) {
        ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler_AddRef(handler);
    }
    // Without a completion the script never counts as in place; what was held is let go.
    auto completed = [self, webview, handler](const std::wstring* id) {
        if (id != nullptr) {
            --webview->scripts_pending;
            record("script ready");
        }
        if (handler != nullptr) {
            if (id != nullptr) {
                ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler_Invoke(
                    handler, S_OK, id->c_str());
            }
            ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler_Release(handler);
        }
        ICoreWebView2_Release(self);
    };
    const std::wstring id = std::to_wstring(++last_script_id);
    if (webview->view == 0) {
        later([completed, id] { completed(&id); });
        return S_OK;
    }
    // In place once Chromium has it for every new document: the driver says when.
    const std::int64_t op = await_driver([completed, id](const stand_in::JsonObject* done) {
        if (done == nullptr) return completed(nullptr);
        const std::wstring given = done->text("result", id);
        completed(&given);
    });
    tell_driver(webview->browser, stand_in::JsonWriter()
                                      .add("op", "add-script")
                                      .add("view", webview->view)
                                      .add("id", op)
                                      .add("script", std::wstring_view(script)));
    return S_OK;
}

HRESULT STDMETHODCALLTYPE webview_execute_script(
    ICoreWebView2* self, LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) {
    if (refused_after_exit(webview_of(self)->browser)) return gone_error;
    if (script == nullptr) return E_INVALIDARG;
    const std::string text = utf8_of(script);
    record("execute script " + std::to_string(text.size()));
    const std::filesystem::path scripts = beside_this(L"webview2-executed-scripts.txt");
    std::error_code unknown;
    const bool first = !std::filesystem::exists(scripts, unknown) ||
                       std::filesystem::file_size(scripts, unknown) == 0;
    std::ofstream(scripts, std::ios::app | std::ios::binary) << (first ? "" : "\n---\n") << text;
    if (handler != nullptr) ICoreWebView2ExecuteScriptCompletedHandler_AddRef(handler);
    auto completed = [handler](const std::wstring* result) {
        if (handler == nullptr) return;
        if (result != nullptr) {
            ICoreWebView2ExecuteScriptCompletedHandler_Invoke(handler, S_OK, result->c_str());
        }
        ICoreWebView2ExecuteScriptCompletedHandler_Release(handler);
    };
    auto* webview = webview_of(self);
    if (webview->view == 0) {
        later([completed] {
            const std::wstring result = L"null";
            completed(&result);
        });
        return S_OK;
    }
    // "If the script that was run throws an unhandled exception, then the result is also
    // 'null'"; so is a result JSON has no form for.
    const std::int64_t op = await_driver([completed](const stand_in::JsonObject* done) {
        if (done == nullptr) return completed(nullptr);
        const std::wstring result =
            done->has("error") ? std::wstring(L"null") : done->text("result", L"null");
        completed(&result);
    });
    tell_driver(webview->browser, stand_in::JsonWriter()
                                      .add("op", "execute-script")
                                      .add("view", webview->view)
                                      .add("id", op)
                                      .add("script", std::wstring_view(script)));
    return S_OK;
}

// The JSON form the page receives (PostWebMessageAsJson); a string posted as a string is its
// JSON string literal, as the page's event's data is the string itself.
HRESULT post_message(ICoreWebView2* self, const std::wstring& json) {
    auto* webview = webview_of(self);
    if (refused_after_exit(webview->browser)) return gone_error;
    record("post message " + utf8_of(json));
    tell_driver(webview->browser, stand_in::JsonWriter()
                                      .add("op", "post-message")
                                      .add("view", webview->view)
                                      .add("json", json));
    return S_OK;
}

HRESULT STDMETHODCALLTYPE webview_post_json(ICoreWebView2* self, LPCWSTR json) {
    if (json == nullptr) return E_INVALIDARG;
    return post_message(self, json);
}

HRESULT STDMETHODCALLTYPE webview_post_string(ICoreWebView2* self, LPCWSTR text) {
    if (text == nullptr) return E_INVALIDARG;
    return post_message(self, json_string(text));
}

ICoreWebView2Vtbl* webview_table() {
    static ICoreWebView2Vtbl table = [] {
        auto made = unplayed_table<WebView, ICoreWebView2Vtbl>(
            reinterpret_cast<void*>(&webview_not_played));
        made.get_Settings = webview_get_settings;
        made.get_Source = webview_get_source;
        made.Navigate = webview_navigate;
        made.Reload = webview_reload;
        made.Stop = webview_stop;
        made.AddWebResourceRequestedFilter = webview_add_filter;
        made.RemoveWebResourceRequestedFilter = webview_remove_filter;
        made.AddScriptToExecuteOnDocumentCreated = webview_add_script;
        made.ExecuteScript = webview_execute_script;
        made.PostWebMessageAsJson = webview_post_json;
        made.PostWebMessageAsString = webview_post_string;
        made.add_NavigationStarting = add_handler<Event::navigation_starting>;
        made.remove_NavigationStarting = remove_handler<Event::navigation_starting>;
        made.add_ContentLoading = add_handler<Event::content_loading>;
        made.remove_ContentLoading = remove_handler<Event::content_loading>;
        made.add_SourceChanged = add_handler<Event::source_changed>;
        made.remove_SourceChanged = remove_handler<Event::source_changed>;
        made.add_HistoryChanged = add_handler<Event::history_changed>;
        made.remove_HistoryChanged = remove_handler<Event::history_changed>;
        made.add_NavigationCompleted = add_handler<Event::navigation_completed>;
        made.remove_NavigationCompleted = remove_handler<Event::navigation_completed>;
        made.add_FrameNavigationStarting = add_handler<Event::frame_navigation_starting>;
        made.remove_FrameNavigationStarting = remove_handler<Event::frame_navigation_starting>;
        made.add_NewWindowRequested = add_handler<Event::new_window_requested>;
        made.remove_NewWindowRequested = remove_handler<Event::new_window_requested>;
        made.add_WindowCloseRequested = add_handler<Event::window_close_requested>;
        made.remove_WindowCloseRequested = remove_handler<Event::window_close_requested>;
        made.add_ProcessFailed = add_handler<Event::process_failed>;
        made.remove_ProcessFailed = remove_handler<Event::process_failed>;
        made.add_WebResourceRequested = add_handler<Event::web_resource_requested>;
        made.remove_WebResourceRequested = remove_handler<Event::web_resource_requested>;
        made.add_WebMessageReceived = add_handler<Event::web_message_received>;
        made.remove_WebMessageReceived = remove_handler<Event::web_message_received>;
        made.add_DocumentTitleChanged = add_handler<Event::document_title_changed>;
        made.remove_DocumentTitleChanged = remove_handler<Event::document_title_changed>;
        made.add_ContainsFullScreenElementChanged =
            add_handler<Event::contains_full_screen_element_changed>;
        made.remove_ContainsFullScreenElementChanged =
            remove_handler<Event::contains_full_screen_element_changed>;
        made.add_PermissionRequested = add_handler<Event::permission_requested>;
        made.remove_PermissionRequested = remove_handler<Event::permission_requested>;
        return made;
    }();
    return &table;
}

HRESULT STDMETHODCALLTYPE add_frame_created(ICoreWebView2_4* self,
                                            ICoreWebView2FrameCreatedEventHandler* handler,
                                            EventRegistrationToken* token) {
    return add_handler<Event::frame_created>(reinterpret_cast<ICoreWebView2*>(self), handler,
                                             token);
}

HRESULT STDMETHODCALLTYPE remove_frame_created(ICoreWebView2_4* self,
                                               EventRegistrationToken token) {
    return remove_handler<Event::frame_created>(reinterpret_cast<ICoreWebView2*>(self), token);
}

HRESULT STDMETHODCALLTYPE add_download_starting(ICoreWebView2_4* self,
                                                ICoreWebView2DownloadStartingEventHandler* handler,
                                                EventRegistrationToken* token) {
    return add_handler<Event::download_starting>(reinterpret_cast<ICoreWebView2*>(self), handler,
                                                 token);
}

HRESULT STDMETHODCALLTYPE remove_download_starting(ICoreWebView2_4* self,
                                                   EventRegistrationToken token) {
    return remove_handler<Event::download_starting>(reinterpret_cast<ICoreWebView2*>(self), token);
}

// ---- Profiles ----

ICoreWebView2Profile4Vtbl* profile_table();

// The origin of a URI as ICoreWebView2Profile4::SetPermissionState reads one: scheme and host
// (with a port) in lower case; "Additional URI parts like path and fragment are ignored". Empty
// where there is no valid scheme and host.
std::wstring permission_origin(const std::wstring& uri) {
    const auto separator = uri.find(L"://");
    if (separator == std::wstring::npos || separator == 0) return {};
    const auto host_end = uri.find_first_of(L"/?#", separator + 3);
    std::wstring origin = uri.substr(0, host_end);
    if (origin.size() == separator + 3 || origin.find(L'@') != std::wstring::npos) return {};
    for (wchar_t& c : origin) c = static_cast<wchar_t>(std::towlower(c));
    return origin;
}

// ICoreWebView2_13::get_Profile: "the associated ICoreWebView2Profile object"; the profile's
// PreferredColorScheme is "the overall color scheme of the WebView2s associated with this
// profile", so every WebView of one browser and profile name shares one object. Its permission
// states (ICoreWebView2Profile4) are kept by kind and origin.
struct Profile {
    ICoreWebView2Profile4 face{profile_table()};
    LONG references = 1;
    int browser = 0;
    std::wstring name;
    COREWEBVIEW2_PREFERRED_COLOR_SCHEME scheme = COREWEBVIEW2_PREFERRED_COLOR_SCHEME_AUTO;
    std::map<std::pair<COREWEBVIEW2_PERMISSION_KIND, std::wstring>, COREWEBVIEW2_PERMISSION_STATE>
        permissions;

    static bool answers(REFIID asked) {
        return IsEqualIID(asked, IID_ICoreWebView2Profile) ||
               IsEqualIID(asked, IID_ICoreWebView2Profile2) ||
               IsEqualIID(asked, IID_ICoreWebView2Profile3) ||
               IsEqualIID(asked, IID_ICoreWebView2Profile4);
    }
};

HRESULT STDMETHODCALLTYPE profile_get_name(ICoreWebView2Profile4* self, LPWSTR* name) {
    return give_text(self_of<Profile>(self)->name, name);
}

HRESULT STDMETHODCALLTYPE profile_get_scheme(ICoreWebView2Profile4* self,
                                             COREWEBVIEW2_PREFERRED_COLOR_SCHEME* scheme) {
    return give(self_of<Profile>(self)->scheme, scheme);
}

HRESULT STDMETHODCALLTYPE profile_put_scheme(ICoreWebView2Profile4* self,
                                             COREWEBVIEW2_PREFERRED_COLOR_SCHEME scheme) {
    auto* profile = self_of<Profile>(self);
    profile->scheme = scheme;
    record("profile \"" + utf8_of(profile->name) +
           "\" PreferredColorScheme=" + std::to_string(static_cast<int>(scheme)));
    return S_OK;
}

const char* permission_state_name(COREWEBVIEW2_PERMISSION_STATE state);

// SetPermissionState: asynchronous (its handler "provides the result"); an origin without a
// valid scheme and host "fails with E_INVALIDARG"; the state persists in the profile, and
// DEFAULT "will erase any state saved in the profile". A request a state covers raises no
// PermissionRequested in a real runtime, and workers, which raise none, have only it (release
// notes of SDK 1.0.4392); where the driver's Chromium plays, the completion waits until it has
// the state. An older runtime, which does not know the kind, refuses it or never completes.
HRESULT STDMETHODCALLTYPE profile_set_permission(
    ICoreWebView2Profile4* self, COREWEBVIEW2_PERMISSION_KIND kind, LPCWSTR origin,
    COREWEBVIEW2_PERMISSION_STATE state, ICoreWebView2SetPermissionStateCompletedHandler* handler) {
    auto* profile = self_of<Profile>(self);
    const std::wstring read = permission_origin(origin != nullptr ? origin : L"");
    record("profile \"" + utf8_of(profile->name) + "\" permission " +
           std::to_string(static_cast<int>(kind)) + " " + utf8_of(origin) + " " +
           permission_state_name(state));
    if (read.empty()) return E_INVALIDARG;
    if (kind > COREWEBVIEW2_PERMISSION_KIND_PERSISTENT_STORAGE) {
        // A runtime before 159 knows no Local Network Access kind, and the reference does not
        // say how it answers one: webview2-older-runtime.txt plays it either way.
        std::string older;
        std::ifstream(beside_this(L"webview2-older-runtime.txt")) >> older;
        if (older == "refuse") {
            record("permission kind unknown to this runtime: refused");
            return E_INVALIDARG;
        }
        if (older == "no-completion") {
            record("permission kind unknown to this runtime: never completed");
            return S_OK;
        }
    }
    if (state == COREWEBVIEW2_PERMISSION_STATE_DEFAULT) {
        profile->permissions.erase({kind, read});
    } else {
        profile->permissions[{kind, read}] = state;
    }
    if (handler != nullptr) handler->lpVtbl->AddRef(handler);
    auto completed = [handler] {
        record("permission state set");
        if (handler == nullptr) return;
        handler->lpVtbl->Invoke(handler, S_OK);
        handler->lpVtbl->Release(handler);
    };
    if (profile->browser == 0 || profile->browser != driver_browser) {
        later(completed);
        return S_OK;
    }
    const std::int64_t op = await_driver([completed](const stand_in::JsonObject*) { completed(); });
    tell_driver(profile->browser, stand_in::JsonWriter()
                                      .add("op", "set-permission")
                                      .add("id", op)
                                      .add("origin", std::wstring_view(read))
                                      .add("kind", static_cast<int>(kind))
                                      .add("state", permission_state_name(state)));
    return S_OK;
}

ICoreWebView2Profile4Vtbl* profile_table() {
    static ICoreWebView2Profile4Vtbl table = [] {
        auto made = unplayed_table<Profile, ICoreWebView2Profile4Vtbl>();
        made.get_ProfileName = profile_get_name;
        made.get_PreferredColorScheme = profile_get_scheme;
        made.put_PreferredColorScheme = profile_put_scheme;
        made.SetPermissionState = profile_set_permission;
        return made;
    }();
    return &table;
}

// Kept for the life of the process, like the runtime's own record of its profiles.
Profile* profile_of(int browser, const std::wstring& name) {
    static std::map<std::pair<int, std::wstring>, Profile*> profiles;
    Profile*& profile = profiles[{browser, name}];
    if (profile == nullptr) {
        profile = new Profile{};
        profile->browser = browser;
        profile->name = name;
    }
    return profile;
}

HRESULT STDMETHODCALLTYPE webview_get_profile(ICoreWebView2_13* self, ICoreWebView2Profile** out) {
    auto* webview = webview_of(reinterpret_cast<ICoreWebView2*>(self));
    if (refused_after_exit(webview->browser)) return gone_error;
    if (out == nullptr) return E_POINTER;
    Profile* profile = profile_of(webview->browser, webview->profile);
    ICoreWebView2Profile4_AddRef(&profile->face);
    *out = reinterpret_cast<ICoreWebView2Profile*>(&profile->face);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE webview_add_filter_with_kinds(
    ICoreWebView2_22* self, LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) {
    auto* webview = webview_of(reinterpret_cast<ICoreWebView2*>(self));
    if (refused_after_exit(webview->browser)) return gone_error;
    // "API returns E_INVALIDARG if requestSourceKinds equals to zero."
    if (uri == nullptr || kinds == COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_NONE) {
        return E_INVALIDARG;
    }
    if (const auto refused = refusal_of("AddWebResourceRequestedFilterWithRequestSourceKinds")) {
        return *refused;
    }
    record("filter " + utf8_of(uri) + " " + std::to_string(static_cast<int>(context)) + " kinds " +
           std::to_string(static_cast<unsigned>(kinds)));
    webview->filters.push_back({uri, context, kinds});
    return S_OK;
}

ICoreWebView2Vtbl* webview22_table() {
    static ICoreWebView2_22Vtbl table = [] {
        auto made = unplayed_table<WebView, ICoreWebView2_22Vtbl>(
            reinterpret_cast<void*>(&webview_not_played));
        std::memcpy(&made, webview_table(), sizeof(ICoreWebView2Vtbl));
        made.add_FrameCreated = reinterpret_cast<decltype(made.add_FrameCreated)>(
            reinterpret_cast<void*>(&add_frame_created));
        made.remove_FrameCreated = reinterpret_cast<decltype(made.remove_FrameCreated)>(
            reinterpret_cast<void*>(&remove_frame_created));
        made.add_DownloadStarting = reinterpret_cast<decltype(made.add_DownloadStarting)>(
            reinterpret_cast<void*>(&add_download_starting));
        made.remove_DownloadStarting = reinterpret_cast<decltype(made.remove_DownloadStarting)>(
            reinterpret_cast<void*>(&remove_download_starting));
        made.get_Profile = reinterpret_cast<decltype(made.get_Profile)>(
            reinterpret_cast<void*>(&webview_get_profile));
        made.AddWebResourceRequestedFilterWithRequestSourceKinds = webview_add_filter_with_kinds;
        return made;
    }();
    return reinterpret_cast<ICoreWebView2Vtbl*>(&table);
}

// ---- Frames ----

ICoreWebView2Frame2Vtbl* frame_table();

struct Frame {
    ICoreWebView2Frame2 face{frame_table()};
    LONG references = 1;
    std::wstring name;
    std::vector<IUnknown*> message_handlers;

    ~Frame() {
        for (IUnknown* handler : message_handlers) IUnknown_Release(handler);
    }

    static bool answers(REFIID asked) {
        return IsEqualIID(asked, IID_ICoreWebView2Frame) ||
               IsEqualIID(asked, IID_ICoreWebView2Frame2);
    }
};

HRESULT STDMETHODCALLTYPE frame_get_name(ICoreWebView2Frame2* self, LPWSTR* name) {
    return give_text(self_of<Frame>(self)->name, name);
}

HRESULT STDMETHODCALLTYPE frame_add_message(
    ICoreWebView2Frame2* self, ICoreWebView2FrameWebMessageReceivedEventHandler* handler,
    EventRegistrationToken* token) {
    if (handler == nullptr || token == nullptr) return E_POINTER;
    auto* unknown = reinterpret_cast<IUnknown*>(handler);
    IUnknown_AddRef(unknown);
    self_of<Frame>(self)->message_handlers.push_back(unknown);
    token->value = ++last_token;
    record("frame handler added WebMessageReceived");
    return S_OK;
}

ICoreWebView2Frame2Vtbl* frame_table() {
    static ICoreWebView2Frame2Vtbl table = [] {
        auto made = unplayed_table<Frame, ICoreWebView2Frame2Vtbl>();
        made.get_Name = frame_get_name;
        made.add_WebMessageReceived = frame_add_message;
        return made;
    }();
    return &table;
}

ICoreWebView2FrameCreatedEventArgsVtbl* frame_created_table();

struct FrameCreatedArgs {
    ICoreWebView2FrameCreatedEventArgs face{frame_created_table()};
    LONG references = 1;
    ICoreWebView2Frame2* frame = nullptr;

    static bool answers(REFIID asked) {
        return IsEqualIID(asked, IID_ICoreWebView2FrameCreatedEventArgs);
    }
};

HRESULT STDMETHODCALLTYPE frame_created_get_frame(ICoreWebView2FrameCreatedEventArgs* self,
                                                  ICoreWebView2Frame** frame) {
    if (frame == nullptr) return E_POINTER;
    ICoreWebView2Frame2* given = self_of<FrameCreatedArgs>(self)->frame;
    ICoreWebView2Frame2_AddRef(given);
    *frame = reinterpret_cast<ICoreWebView2Frame*>(given);
    return S_OK;
}

ICoreWebView2FrameCreatedEventArgsVtbl* frame_created_table() {
    static ICoreWebView2FrameCreatedEventArgsVtbl table = [] {
        auto made = unplayed_table<FrameCreatedArgs, ICoreWebView2FrameCreatedEventArgsVtbl>();
        made.get_Frame = frame_created_get_frame;
        return made;
    }();
    return &table;
}

// The frame the test's frame commands act on: the latest one reported. Never given back, as
// the current WebView is not.
Frame* current_frame = nullptr;

// The WebView the test's commands act on: the latest one made. Its reference is never given
// back: at unload the program's handlers it holds may already be gone.
ICoreWebView2* current_webview = nullptr;

void make_current(ICoreWebView2* webview) {
    ICoreWebView2_AddRef(webview);
    if (current_webview != nullptr) ICoreWebView2_Release(current_webview);
    current_webview = webview;
}

// ---- Controller ----

ICoreWebView2Controller2Vtbl* controller_table();
ICoreWebView2Controller2Vtbl* controller4_table();

// The fourth version's table begins with the second's: AllowExternalDrop, true by default
// (ICoreWebView2Controller4).
struct Controller {
    ICoreWebView2Controller2 face{controller4_table()};
    LONG references = 1;
    Held<ICoreWebView2> webview;
    BOOL visible = TRUE;
    RECT bounds{};
    COREWEBVIEW2_COLOR background{255, 255, 255, 255};
    HWND parent = nullptr;
    int browser = current_browser;
    BOOL allow_external_drop = TRUE;
    bool closed = false;
    int view = 0;  // the driver's number of its web view; 0 in the file-driven modes
    std::unique_ptr<stand_in::ViewWindow> window;

    Controller();
    ~Controller();

    static bool answers(REFIID asked) {
        return IsEqualIID(asked, IID_ICoreWebView2Controller) ||
               IsEqualIID(asked, IID_ICoreWebView2Controller2) ||
               IsEqualIID(asked, IID_ICoreWebView2Controller3) ||
               IsEqualIID(asked, IID_ICoreWebView2Controller4);
    }
};

// Every controller alive, to find the one of a WebView.
std::vector<Controller*> controllers;

Controller::Controller() {
    controllers.push_back(this);
}

// Letting go of the last reference closes the controller as Close does.
Controller::~Controller() {
    std::erase(controllers, this);
    if (!closed) tell_driver(browser, stand_in::JsonWriter().add("op", "close").add("view", view));
}

Controller* controller_of_view(std::int64_t view) {
    for (Controller* controller : controllers) {
        if (controller->view != 0 && controller->view == view) return controller;
    }
    return nullptr;
}

bool controller_allows_drops(const Controller* controller) {
    return controller->allow_external_drop != FALSE;
}

Controller* controller_of_webview(const WebView* webview) {
    for (Controller* controller : controllers) {
        if (controller->webview.get() == &webview->face) return controller;
    }
    return nullptr;
}

Controller* controller_of(ICoreWebView2Controller2* self) {
    return self_of<Controller>(self);
}

HRESULT STDMETHODCALLTYPE controller_not_played(ICoreWebView2Controller2* self) {
    return refused_after_exit(controller_of(self)->browser) ? gone_error : E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE controller_get_visible(ICoreWebView2Controller2* self, BOOL* visible) {
    if (refused_after_exit(controller_of(self)->browser)) return gone_error;
    return give(controller_of(self)->visible, visible);
}

HRESULT STDMETHODCALLTYPE controller_put_visible(ICoreWebView2Controller2* self, BOOL visible) {
    if (refused_after_exit(controller_of(self)->browser)) return gone_error;
    auto* controller = controller_of(self);
    controller->visible = visible;
    record(std::string("visible ") + (visible ? "1" : "0"));
    if (controller->window) controller->window->show(visible != FALSE);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE controller_get_bounds(ICoreWebView2Controller2* self, RECT* bounds) {
    if (refused_after_exit(controller_of(self)->browser)) return gone_error;
    return give(controller_of(self)->bounds, bounds);
}

HRESULT STDMETHODCALLTYPE controller_put_bounds(ICoreWebView2Controller2* self, RECT bounds) {
    if (refused_after_exit(controller_of(self)->browser)) return gone_error;
    auto* controller = controller_of(self);
    controller->bounds = bounds;
    record("bounds " + std::to_string(bounds.left) + " " + std::to_string(bounds.top) + " " +
           std::to_string(bounds.right) + " " + std::to_string(bounds.bottom));
    // The window is placed here; the page only learns its size.
    if (controller->window) controller->window->place(bounds);
    tell_driver(controller->browser,
                stand_in::JsonWriter()
                    .add("op", "bounds")
                    .add("view", controller->view)
                    .add("width", static_cast<int>(bounds.right - bounds.left))
                    .add("height", static_cast<int>(bounds.bottom - bounds.top)));
    return S_OK;
}

// Called on every move of the window: too frequent to record.
HRESULT STDMETHODCALLTYPE controller_parent_moved(ICoreWebView2Controller2* self) {
    if (refused_after_exit(controller_of(self)->browser)) return gone_error;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE controller_move_focus(ICoreWebView2Controller2* self,
                                                COREWEBVIEW2_MOVE_FOCUS_REASON) {
    if (refused_after_exit(controller_of(self)->browser)) return gone_error;
    record("focus moved");
    if (controller_of(self)->window) controller_of(self)->window->focus();
    return S_OK;
}

// Closing stays allowed when the browser is gone: it is how the program lets go.
HRESULT STDMETHODCALLTYPE controller_close(ICoreWebView2Controller2* self) {
    auto* controller = controller_of(self);
    record("controller closed");
    if (!controller->closed) {
        tell_driver(controller->browser,
                    stand_in::JsonWriter().add("op", "close").add("view", controller->view));
    }
    controller->closed = true;
    controller->window.reset();
    if (controller->webview.get() != nullptr) webview_of(controller->webview.get())->closed = true;
    controller->webview.reset();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE controller_get_webview(ICoreWebView2Controller2* self,
                                                 ICoreWebView2** webview) {
    if (refused_after_exit(controller_of(self)->browser)) return gone_error;
    if (webview == nullptr) return E_POINTER;
    *webview = controller_of(self)->webview.get();
    if (*webview == nullptr) return gone_error;
    ICoreWebView2_AddRef(*webview);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE controller_get_background(ICoreWebView2Controller2* self,
                                                    COREWEBVIEW2_COLOR* color) {
    if (refused_after_exit(controller_of(self)->browser)) return gone_error;
    return give(controller_of(self)->background, color);
}

HRESULT STDMETHODCALLTYPE controller_put_background(ICoreWebView2Controller2* self,
                                                    COREWEBVIEW2_COLOR color) {
    if (refused_after_exit(controller_of(self)->browser)) return gone_error;
    controller_of(self)->background = color;
    record("background " + std::to_string(color.A) + " " + std::to_string(color.R) + " " +
           std::to_string(color.G) + " " + std::to_string(color.B));
    return S_OK;
}

HRESULT STDMETHODCALLTYPE controller_get_parent(ICoreWebView2Controller2* self, HWND* parent) {
    if (refused_after_exit(controller_of(self)->browser)) return gone_error;
    return give(controller_of(self)->parent, parent);
}

ICoreWebView2Controller2Vtbl* controller_table() {
    static ICoreWebView2Controller2Vtbl table = [] {
        auto made = unplayed_table<Controller, ICoreWebView2Controller2Vtbl>(
            reinterpret_cast<void*>(&controller_not_played));
        made.get_IsVisible = controller_get_visible;
        made.put_IsVisible = controller_put_visible;
        made.get_Bounds = controller_get_bounds;
        made.put_Bounds = controller_put_bounds;
        made.NotifyParentWindowPositionChanged = controller_parent_moved;
        made.MoveFocus = controller_move_focus;
        made.Close = controller_close;
        made.get_CoreWebView2 = controller_get_webview;
        made.get_DefaultBackgroundColor = controller_get_background;
        made.put_DefaultBackgroundColor = controller_put_background;
        made.get_ParentWindow = controller_get_parent;
        return made;
    }();
    return &table;
}

HRESULT STDMETHODCALLTYPE controller_get_drop(ICoreWebView2Controller4* self, BOOL* value) {
    auto* controller = self_of<Controller>(self);
    if (refused_after_exit(controller->browser)) return gone_error;
    return give(controller->allow_external_drop, value);
}

HRESULT STDMETHODCALLTYPE controller_put_drop(ICoreWebView2Controller4* self, BOOL value) {
    auto* controller = self_of<Controller>(self);
    if (refused_after_exit(controller->browser)) return gone_error;
    controller->allow_external_drop = value;
    record(std::string("AllowExternalDrop ") + (value ? "1" : "0"));
    return S_OK;
}

ICoreWebView2Controller2Vtbl* controller4_table() {
    static ICoreWebView2Controller4Vtbl table = [] {
        auto made = unplayed_table<Controller, ICoreWebView2Controller4Vtbl>(
            reinterpret_cast<void*>(&controller_not_played));
        std::memcpy(&made, controller_table(), sizeof(ICoreWebView2Controller2Vtbl));
        made.get_AllowExternalDrop = controller_get_drop;
        made.put_AllowExternalDrop = controller_put_drop;
        return made;
    }();
    return reinterpret_cast<ICoreWebView2Controller2Vtbl*>(&table);
}

// ---- The test's commands ----

// A filter's "*" stands for any run of characters, anything else for itself.
bool matches(const std::wstring& pattern, const std::wstring& text) {
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t star = std::wstring::npos;
    std::size_t resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == L'*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::wstring::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == L'*') ++p;
    return p == pattern.size();
}

std::string read_all(IStream* stream) {
    std::string content;
    if (stream == nullptr) return content;
    LARGE_INTEGER start{};
    IStream_Seek(stream, start, STREAM_SEEK_SET, nullptr);
    char buffer[16384];
    for (;;) {
        ULONG got = 0;
        const HRESULT result = IStream_Read(stream, buffer, sizeof buffer, &got);
        if (FAILED(result) || got == 0) break;
        content.append(buffer, got);
    }
    return content;
}

// The answer file is line by line: line breaks in the headers are shown, not kept.
std::string shown_headers(const std::wstring& headers) {
    std::string text = utf8_of(headers);
    std::string shown;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text.compare(at, 2, "\r\n") == 0) {
            shown += " | ";
            ++at;
        } else if (text[at] == '\r') {
            shown += "\\r";
        } else if (text[at] == '\n') {
            shown += "\\n";
        } else {
            shown += text[at];
        }
    }
    return shown;
}

// What came of a request: whether a filter heard it, and the response the program set.
struct RequestOutcome {
    enum class Kind { not_filtered, no_response, answered } kind = Kind::not_filtered;
    int status = 0;
    std::wstring reason;
    // The headers as given when the response was made: the stand-in does not play the headers
    // object. Nothing for a response the stand-in did not make.
    std::optional<std::wstring> headers;
    std::string body;
};

RequestOutcome answer_request(WebView* webview, const std::wstring& uri, const std::wstring& method,
                              COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                              COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS source) {
    RequestOutcome outcome;
    bool filtered = false;
    for (const auto& filter : webview->filters) {
        if ((filter.context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL ||
             filter.context == context) &&
            (filter.kinds & source) != 0 && matches(filter.uri, uri)) {
            filtered = true;
            break;
        }
    }
    if (!filtered) return outcome;
    auto* request = new Request{};
    request->uri = uri;
    request->method = method;
    auto args = fresh<ResourceRequestedArgs>();
    auto* requested = self_of<ResourceRequestedArgs>(args.get());
    requested->request.reset(&request->face);
    ICoreWebView2WebResourceRequest_Release(&request->face);
    requested->context = context;
    fire<ICoreWebView2WebResourceRequestedEventHandler>(webview, Event::web_resource_requested,
                                                        args.get());
    ICoreWebView2WebResourceResponse* response = requested->response.get();
    outcome.kind = RequestOutcome::Kind::no_response;
    if (response == nullptr) return outcome;
    outcome.kind = RequestOutcome::Kind::answered;
    ICoreWebView2WebResourceResponse_get_StatusCode(response, &outcome.status);
    LPWSTR reason = nullptr;
    ICoreWebView2WebResourceResponse_get_ReasonPhrase(response, &reason);
    if (reason != nullptr) outcome.reason = reason;
    ::CoTaskMemFree(reason);
    if (response->lpVtbl == response_table()) {
        outcome.headers = self_of<Response>(response)->headers;
    }
    IStream* content = nullptr;
    ICoreWebView2WebResourceResponse_get_Content(response, &content);
    outcome.body = read_all(content);
    if (content != nullptr) IStream_Release(content);
    return outcome;
}

// The outcome as the answer file says it, the body beside it.
std::string shown_outcome(const RequestOutcome& outcome, std::optional<std::string>& body) {
    if (outcome.kind == RequestOutcome::Kind::not_filtered) return "not filtered";
    if (outcome.kind == RequestOutcome::Kind::no_response) return "no response";
    std::string answer = "status " + std::to_string(outcome.status);
    if (!outcome.reason.empty()) answer.append(" ").append(utf8_of(outcome.reason));
    const std::string headers =
        outcome.headers ? shown_headers(*outcome.headers) : "(not the stand-in's response)";
    answer += "\nheaders";
    if (!headers.empty()) answer.append(" ").append(headers);
    body = outcome.body;
    answer += "\nbody " + std::to_string(body->size());
    return answer;
}

std::string answer_navigation_starting(WebView* webview, const std::wstring& uri) {
    auto args = fresh<NavigationStartingArgs>();
    auto* starting = self_of<NavigationStartingArgs>(args.get());
    starting->uri = uri;
    starting->navigation = ++webview->navigation;
    webview->starting = uri;
    fire<ICoreWebView2NavigationStartingEventHandler>(webview, Event::navigation_starting,
                                                      args.get());
    if (!starting->cancel) return "allowed";
    record("navigation cancelled " + utf8_of(uri));
    return "cancelled";
}

// An error page takes the failed address as its source, as the page it stands for would.
std::string answer_commit(WebView* webview, const std::wstring& uri, bool error_page = false) {
    webview->source = uri;
    webview->pending.clear();
    ++webview->documents;
    if (error_page) record("error page " + utf8_of(uri));
    auto changed = fresh<SourceChangedArgs>();
    fire<ICoreWebView2SourceChangedEventHandler>(webview, Event::source_changed, changed.get());
    auto loading = fresh<ContentLoadingArgs>();
    self_of<ContentLoadingArgs>(loading.get())->navigation = webview->navigation;
    self_of<ContentLoadingArgs>(loading.get())->error_page = error_page ? TRUE : FALSE;
    fire<ICoreWebView2ContentLoadingEventHandler>(webview, Event::content_loading, loading.get());
    return "done";
}

// A navigation whose answer became a download ends as one that got no response, yet commits no
// error page: the page stays.
std::string answer_complete(WebView* webview, bool success, int status, int http_status,
                            bool became_download = false) {
    // A navigation that got no response commits the runtime's error page, except one cancelled
    // (by the program or by another navigation), which leaves the page as it was.
    if (!success && http_status == 0 && !became_download &&
        status != COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED && webview->view == 0) {
        const std::wstring failed = !webview->starting.empty()  ? webview->starting
                                    : !webview->pending.empty() ? webview->pending
                                                                : webview->source;
        answer_commit(webview, failed, true);
    }
    webview->starting.clear();
    if (!success) {
        record("navigation failed " + std::to_string(status) + " http " +
               std::to_string(http_status));
    }
    auto args = fresh<NavigationCompletedArgs>();
    auto* completed = self_of<NavigationCompletedArgs>(args.get());
    completed->success = success ? TRUE : FALSE;
    completed->status = static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(status);
    completed->http_status = http_status;
    completed->navigation = webview->navigation;
    fire<ICoreWebView2NavigationCompletedEventHandler>(
        webview, Event::navigation_completed,
        reinterpret_cast<ICoreWebView2NavigationCompletedEventArgs*>(args.get()));
    return "done";
}

void browser_exited(int browser);

// The browser is gone before anyone hears of it, as with the real runtime; ProcessFailed
// comes to every WebView of that browser, and BrowserProcessExited to its environment once
// its processes are gone, in no promised order: after, or with exit_first before.
void lose_browser(int browser, bool exit_first = false) {
    if (browser == driver_browser) {
        driver_browser = 0;
        stand_in::close_link();
        drop_awaited_completions();
    }
    auto args = fresh<ProcessFailedArgs>();
    self_of<ProcessFailedArgs>(args.get())->kind =
        COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
    last_gone_browser = std::max(last_gone_browser, browser);
    exiting_browsers.push_back(browser);
    if (exit_first) browser_exited(browser);
    std::vector<WebView*> affected;
    for (WebView* each : webviews) {
        if (each->browser == browser && !each->closed) {
            ICoreWebView2_AddRef(&each->face);
            affected.push_back(each);
        }
    }
    for (WebView* each : affected) {
        fire<ICoreWebView2ProcessFailedEventHandler>(each, Event::process_failed, args.get());
        ICoreWebView2_Release(&each->face);
    }
    if (!exit_first) later([browser] { browser_exited(browser); });
}

std::string answer_process_failed(WebView* webview, int kind, bool exit_first = false) {
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
        lose_browser(webview->browser, exit_first);
        return "done";
    }
    auto args = fresh<ProcessFailedArgs>();
    self_of<ProcessFailedArgs>(args.get())->kind =
        static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(kind);
    fire<ICoreWebView2ProcessFailedEventHandler>(webview, Event::process_failed, args.get());
    return "done";
}

// ICoreWebView2WindowCloseRequestedEventHandler::Invoke: its args are IUnknown, and null.
void raise_close_requested(WebView* webview) {
    fire<ICoreWebView2WindowCloseRequestedEventHandler, IUnknown>(
        webview, Event::window_close_requested, nullptr);
}

// The page calls window.close() calls times in one go. The runtime follows the browser: "Scripts
// may close only the windows that were opened by them", which for a top-level window means one
// whose history holds one document; and a close while one is under way is dropped.
std::string answer_close_requested(WebView* webview, int calls) {
    if (webview->documents > 1) {
        record("window.close() not allowed");
        return "not allowed";
    }
    raise_close_requested(webview);
    if (calls > 1) record("window.close() dropped");
    return "done";
}

// IsUserInitiated: "TRUE when the new window request was initiated through a user gesture",
// a selected link with a target or a window.open run directly by a click's handler.
std::string answer_new_window(WebView* webview, const std::wstring& uri, bool user) {
    auto args = fresh<NewWindowArgs>();
    auto* requested = self_of<NewWindowArgs>(args.get());
    requested->uri = uri;
    requested->user_initiated = user ? TRUE : FALSE;
    fire<ICoreWebView2NewWindowRequestedEventHandler>(webview, Event::new_window_requested,
                                                      args.get());
    record("new window " + utf8_of(uri) + (user ? " by the user " : " by the page ") +
           (requested->handled ? "handled" : "not handled"));
    return requested->handled ? "handled" : "not handled";
}

// The page at source posts the value whose JSON form is json.
std::string answer_message(WebView* webview, const std::wstring& source, const std::wstring& json,
                           std::vector<std::wstring> files = {}) {
    auto args = fresh<MessageArgs>();
    auto* message = self_of<MessageArgs>(args.get());
    message->source = source;
    message->json = json;
    message->files = std::move(files);
    fire<ICoreWebView2WebMessageReceivedEventHandler>(
        webview, Event::web_message_received,
        reinterpret_cast<ICoreWebView2WebMessageReceivedEventArgs*>(args.get()));
    return "done";
}

// The text the test's page posts, from webview2-message.txt (UTF-8, so that it may hold any
// character), in the JSON form a posted string has.
std::wstring posted_text_json() {
    std::ifstream file(beside_this(L"webview2-message.txt"), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    return json_string(wide_of(text));
}

Controller* controller_of_webview(const WebView* webview);

// Files dropped from outside onto the web view, whose child window holds the runtime's drop
// target: refused while AllowExternalDrop is false (ICoreWebView2Controller4); else the page
// takes the drop, and the test plays the page's script, which posts the text of
// webview2-message.txt with the File objects of the paths in webview2-files.txt.
std::string answer_drop(WebView* webview, const std::wstring& source) {
    const Controller* controller = controller_of_webview(webview);
    if (controller == nullptr || !controller_allows_drops(controller)) {
        record("drop refused");
        return "refused";
    }
    std::ifstream list(beside_this(L"webview2-files.txt"), std::ios::binary);
    std::vector<std::wstring> files;
    for (std::string line; std::getline(list, line);) {
        if (!line.empty()) files.push_back(wide_of(line));
    }
    std::error_code unknown;
    if (files.empty() &&
        std::filesystem::file_size(beside_this(L"webview2-message.txt"), unknown) == 0) {
        return "taken by the page";  // a page without the shell's listener posts nothing
    }
    return answer_message(webview, source, posted_text_json(), std::move(files));
}

std::string answer_frame_created(WebView* webview, const std::wstring& name) {
    current_frame = new Frame{};
    current_frame->name = name;
    auto args = fresh<FrameCreatedArgs>();
    self_of<FrameCreatedArgs>(args.get())->frame = &current_frame->face;
    fire<ICoreWebView2FrameCreatedEventHandler>(webview, Event::frame_created, args.get());
    return "done";
}

// A frame's page posts the text of webview2-message.txt.
std::string answer_frame_message(const std::wstring& source) {
    if (current_frame == nullptr) return "no frame";
    auto args = fresh<MessageArgs>();
    auto* message = self_of<MessageArgs>(args.get());
    message->source = source;
    message->json = posted_text_json();
    const std::vector<IUnknown*> handlers = current_frame->message_handlers;
    for (IUnknown* unknown : handlers) {
        auto* handler =
            reinterpret_cast<ICoreWebView2FrameWebMessageReceivedEventHandler*>(unknown);
        handler->lpVtbl->Invoke(
            handler, reinterpret_cast<ICoreWebView2Frame*>(&current_frame->face),
            reinterpret_cast<ICoreWebView2WebMessageReceivedEventArgs*>(args.get()));
    }
    return handlers.empty() ? "not heard" : "done";
}

// ---- Permission requests ----
//
// PermissionRequested (ICoreWebView2::add_PermissionRequested): content asks for a permission.
// Args.Uri is the origin asking, State starts as DEFAULT, and the runtime acts on the State the
// handlers leave once they have returned, or, where one took a deferral (GetDeferral), once each
// deferral taken is completed; Complete runs once per deferral (ICoreWebView2Deferral).
// SavesInProfile starts TRUE (ICoreWebView2PermissionRequestedEventArgs3).

const char* permission_state_name(COREWEBVIEW2_PERMISSION_STATE state) {
    switch (state) {
        case COREWEBVIEW2_PERMISSION_STATE_DEFAULT:
            return "default";
        case COREWEBVIEW2_PERMISSION_STATE_ALLOW:
            return "allow";
        case COREWEBVIEW2_PERMISSION_STATE_DENY:
            return "deny";
    }
    return "unknown state";
}

ICoreWebView2PermissionRequestedEventArgs3Vtbl* permission_args_table();

struct DriverRequest {
    int browser;
    std::int64_t id;
};

struct PermissionArgs {
    ICoreWebView2PermissionRequestedEventArgs3 face{permission_args_table()};
    LONG references = 1;
    std::wstring uri;
    COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
    COREWEBVIEW2_PERMISSION_STATE state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
    BOOL handled = FALSE;
    BOOL saves_in_profile = TRUE;
    int deferrals_open = 0;
    bool handlers_returned = false;
    // Where Chromium asked: the driver's number of the request.
    std::optional<DriverRequest> driver_request;

    static bool answers(REFIID asked) {
        return IsEqualIID(asked, IID_ICoreWebView2PermissionRequestedEventArgs) ||
               IsEqualIID(asked, IID_ICoreWebView2PermissionRequestedEventArgs2) ||
               IsEqualIID(asked, IID_ICoreWebView2PermissionRequestedEventArgs3);
    }
};

// What the runtime does with the request once the program's answer is final.
void permission_decided(const PermissionArgs& args) {
    record(std::string("permission decided ") + permission_state_name(args.state) + " for " +
           utf8_of(args.uri) + " kind " + std::to_string(static_cast<int>(args.kind)) + " saved " +
           (args.saves_in_profile ? "1" : "0"));
    if (args.driver_request) {
        tell_driver(args.driver_request->browser,
                    stand_in::JsonWriter()
                        .add("op", "permission")
                        .add("id", args.driver_request->id)
                        .add("state", permission_state_name(args.state)));
    }
}

// A deferral of an event's arguments (ICoreWebView2Deferral::Complete): it completes once, a
// second call fails; the event is decided when the last deferral taken completes after the
// handlers returned.
template <typename Face, typename Args, auto decided, const char* event>
struct EventDeferral {
    ICoreWebView2Deferral face{table()};
    LONG references = 1;
    Held<Face> args;
    bool completed = false;

    static bool answers(REFIID asked) { return IsEqualIID(asked, IID_ICoreWebView2Deferral); }

    static HRESULT STDMETHODCALLTYPE complete(ICoreWebView2Deferral* self) {
        auto* deferral = self_of<EventDeferral>(self);
        if (deferral->completed) {
            record(std::string(event) + " deferral completed again");
            return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        }
        deferral->completed = true;
        auto* args = self_of<Args>(deferral->args.get());
        if (--args->deferrals_open == 0 && args->handlers_returned) (void)decided(*args);
        return S_OK;
    }

    static ICoreWebView2DeferralVtbl* table() {
        static ICoreWebView2DeferralVtbl made = [] {
            auto played = unplayed_table<EventDeferral, ICoreWebView2DeferralVtbl>();
            played.Complete = complete;
            return played;
        }();
        return &made;
    }
};

constexpr char permission_event[] = "permission";
using PermissionDeferral = EventDeferral<ICoreWebView2PermissionRequestedEventArgs3, PermissionArgs,
                                         permission_decided, permission_event>;

using PermissionFace = ICoreWebView2PermissionRequestedEventArgs3;

HRESULT STDMETHODCALLTYPE permission_get_uri(PermissionFace* self, LPWSTR* uri) {
    return give_text(self_of<PermissionArgs>(self)->uri, uri);
}

HRESULT STDMETHODCALLTYPE permission_get_kind(PermissionFace* self,
                                              COREWEBVIEW2_PERMISSION_KIND* kind) {
    return give(self_of<PermissionArgs>(self)->kind, kind);
}

HRESULT STDMETHODCALLTYPE permission_get_user_initiated(PermissionFace*, BOOL* user_initiated) {
    return give(FALSE, user_initiated);
}

HRESULT STDMETHODCALLTYPE permission_get_state(PermissionFace* self,
                                               COREWEBVIEW2_PERMISSION_STATE* state) {
    return give(self_of<PermissionArgs>(self)->state, state);
}

HRESULT STDMETHODCALLTYPE permission_put_state(PermissionFace* self,
                                               COREWEBVIEW2_PERMISSION_STATE state) {
    self_of<PermissionArgs>(self)->state = state;
    record(std::string("permission state ") + permission_state_name(state));
    return S_OK;
}

HRESULT STDMETHODCALLTYPE permission_get_deferral(PermissionFace* self,
                                                  ICoreWebView2Deferral** deferral) {
    if (deferral == nullptr) return E_POINTER;
    auto* made = new PermissionDeferral{};
    made->args.reset(self);
    ++self_of<PermissionArgs>(self)->deferrals_open;
    record("permission deferral taken");
    *deferral = &made->face;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE permission_get_handled(PermissionFace* self, BOOL* handled) {
    return give(self_of<PermissionArgs>(self)->handled, handled);
}

HRESULT STDMETHODCALLTYPE permission_put_handled(PermissionFace* self, BOOL handled) {
    self_of<PermissionArgs>(self)->handled = handled;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE permission_get_saves(PermissionFace* self, BOOL* saves) {
    return give(self_of<PermissionArgs>(self)->saves_in_profile, saves);
}

HRESULT STDMETHODCALLTYPE permission_put_saves(PermissionFace* self, BOOL saves) {
    self_of<PermissionArgs>(self)->saves_in_profile = saves;
    record(std::string("permission saves in profile ") + (saves ? "1" : "0"));
    return S_OK;
}

ICoreWebView2PermissionRequestedEventArgs3Vtbl* permission_args_table() {
    static ICoreWebView2PermissionRequestedEventArgs3Vtbl table = [] {
        auto made =
            unplayed_table<PermissionArgs, ICoreWebView2PermissionRequestedEventArgs3Vtbl>();
        made.get_Uri = permission_get_uri;
        made.get_PermissionKind = permission_get_kind;
        made.get_IsUserInitiated = permission_get_user_initiated;
        made.get_State = permission_get_state;
        made.put_State = permission_put_state;
        made.GetDeferral = permission_get_deferral;
        made.get_Handled = permission_get_handled;
        made.put_Handled = permission_put_handled;
        made.get_SavesInProfile = permission_get_saves;
        made.put_SavesInProfile = permission_put_saves;
        return made;
    }();
    return &table;
}

// The page at origin uri asks for the permission of that kind (COREWEBVIEW2_PERMISSION_KIND as a
// number). The answer is the state decided, or "deferred" while a deferral the program took is
// open; then "saved 0|1".
std::string answer_permission(WebView* webview, const std::wstring& uri, int kind,
                              std::optional<DriverRequest> driver_request = std::nullopt) {
    auto args = fresh<PermissionArgs>();
    auto* request = self_of<PermissionArgs>(args.get());
    request->uri = uri;
    request->kind = static_cast<COREWEBVIEW2_PERMISSION_KIND>(kind);
    request->driver_request = driver_request;
    fire<ICoreWebView2PermissionRequestedEventHandler>(
        webview, Event::permission_requested,
        reinterpret_cast<ICoreWebView2PermissionRequestedEventArgs*>(args.get()));
    request->handlers_returned = true;
    if (request->deferrals_open > 0) return "deferred";
    permission_decided(*request);
    return std::string(permission_state_name(request->state)) + "\nsaved " +
           (request->saves_in_profile ? "1" : "0");
}

// ---- Downloads ----
//
// DownloadStarting (ICoreWebView2_4::add_DownloadStarting) "is raised when a download has
// begun, blocking the default download dialog, but not blocking the progress of the download".
// The host may cancel it ("the download is not saved, no dialog is shown, and the state is
// changed to COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED with interrupt reason
// COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED"), change ResultFilePath, or hide the
// default dialog (Handled, FALSE at first); "otherwise, the download is saved to the default
// path after the event completes", and "if the event is not handled, downloads complete
// normally with the default dialog shown". The event completes when the handlers have
// returned, or when each deferral taken is completed.

ICoreWebView2DownloadOperationVtbl* download_operation_table();

struct DownloadOperation {
    ICoreWebView2DownloadOperation face{download_operation_table()};
    LONG references = 1;
    std::wstring uri;
    std::wstring content_disposition;
    std::wstring mime_type;
    std::wstring result_path;
    INT64 total = -1;  // "-1 if the size is unknown"
    INT64 received = 0;
    COREWEBVIEW2_DOWNLOAD_STATE state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
    COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
    std::optional<DriverRequest> driver_request;

    static bool answers(REFIID asked) {
        return IsEqualIID(asked, IID_ICoreWebView2DownloadOperation);
    }
};

using OperationFace = ICoreWebView2DownloadOperation;

HRESULT STDMETHODCALLTYPE operation_get_uri(OperationFace* self, LPWSTR* uri) {
    return give_text(self_of<DownloadOperation>(self)->uri, uri);
}

HRESULT STDMETHODCALLTYPE operation_get_disposition(OperationFace* self, LPWSTR* disposition) {
    return give_text(self_of<DownloadOperation>(self)->content_disposition, disposition);
}

HRESULT STDMETHODCALLTYPE operation_get_mime_type(OperationFace* self, LPWSTR* mime_type) {
    return give_text(self_of<DownloadOperation>(self)->mime_type, mime_type);
}

HRESULT STDMETHODCALLTYPE operation_get_total(OperationFace* self, INT64* total) {
    return give(self_of<DownloadOperation>(self)->total, total);
}

HRESULT STDMETHODCALLTYPE operation_get_received(OperationFace* self, INT64* received) {
    return give(self_of<DownloadOperation>(self)->received, received);
}

HRESULT STDMETHODCALLTYPE operation_get_path(OperationFace* self, LPWSTR* path) {
    return give_text(self_of<DownloadOperation>(self)->result_path, path);
}

HRESULT STDMETHODCALLTYPE operation_get_state(OperationFace* self,
                                              COREWEBVIEW2_DOWNLOAD_STATE* state) {
    return give(self_of<DownloadOperation>(self)->state, state);
}

HRESULT STDMETHODCALLTYPE operation_get_reason(OperationFace* self,
                                               COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON* reason) {
    return give(self_of<DownloadOperation>(self)->reason, reason);
}

void cancel_download(DownloadOperation& operation, const char* by) {
    if (operation.state != COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS) return;
    operation.state = COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED;
    operation.reason = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED;
    record(std::string("download cancelled by ") + by + " " + utf8_of(operation.uri));
    if (operation.driver_request) {
        tell_driver(operation.driver_request->browser,
                    stand_in::JsonWriter()
                        .add("op", "download-cancel")
                        .add("id", operation.driver_request->id));
    }
}

// ICoreWebView2DownloadOperation::Cancel: "If canceled, the default download dialog shows that
// the download was canceled."
HRESULT STDMETHODCALLTYPE operation_cancel(OperationFace* self) {
    cancel_download(*self_of<DownloadOperation>(self), "the program's Cancel");
    return S_OK;
}

ICoreWebView2DownloadOperationVtbl* download_operation_table() {
    static ICoreWebView2DownloadOperationVtbl table = [] {
        auto made = unplayed_table<DownloadOperation, ICoreWebView2DownloadOperationVtbl>();
        made.get_Uri = operation_get_uri;
        made.get_ContentDisposition = operation_get_disposition;
        made.get_MimeType = operation_get_mime_type;
        made.get_TotalBytesToReceive = operation_get_total;
        made.get_BytesReceived = operation_get_received;
        made.get_ResultFilePath = operation_get_path;
        made.get_State = operation_get_state;
        made.get_InterruptReason = operation_get_reason;
        made.Cancel = operation_cancel;
        return made;
    }();
    return &table;
}

ICoreWebView2DownloadStartingEventArgsVtbl* download_starting_table();

struct DownloadStartingArgs {
    ICoreWebView2DownloadStartingEventArgs face{download_starting_table()};
    LONG references = 1;
    Held<ICoreWebView2DownloadOperation> operation;
    BOOL cancel = FALSE;
    BOOL handled = FALSE;
    std::wstring result_path;
    int deferrals_open = 0;
    bool handlers_returned = false;

    static bool answers(REFIID asked) {
        return IsEqualIID(asked, IID_ICoreWebView2DownloadStartingEventArgs);
    }
};

// The downloads under way that Chromium reports on, by the driver's number.
std::map<std::int64_t, std::unique_ptr<Held<ICoreWebView2DownloadOperation>>> driver_downloads;

// What the runtime does once the event has completed.
std::string download_decided(DownloadStartingArgs& args) {
    auto* operation = self_of<DownloadOperation>(args.operation.get());
    if (args.cancel) {
        cancel_download(*operation, "the event's Cancel");
        return "cancelled";
    }
    operation->result_path = args.result_path;
    const std::string dialog = args.handled ? "hidden" : "shown";
    record("download saved as " + utf8_of(args.result_path) + " dialog " + dialog);
    return "saved as " + utf8_of(args.result_path) + "\ndialog " + dialog;
}

constexpr char download_event[] = "download";
using DownloadDeferral = EventDeferral<ICoreWebView2DownloadStartingEventArgs, DownloadStartingArgs,
                                       download_decided, download_event>;

using StartingFace = ICoreWebView2DownloadStartingEventArgs;

HRESULT STDMETHODCALLTYPE starting_get_operation(StartingFace* self,
                                                 ICoreWebView2DownloadOperation** operation) {
    if (operation == nullptr) return E_POINTER;
    ICoreWebView2DownloadOperation* held = self_of<DownloadStartingArgs>(self)->operation.get();
    held->lpVtbl->AddRef(held);
    *operation = held;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE download_get_cancel(StartingFace* self, BOOL* cancel) {
    return give(self_of<DownloadStartingArgs>(self)->cancel, cancel);
}

HRESULT STDMETHODCALLTYPE download_put_cancel(StartingFace* self, BOOL cancel) {
    self_of<DownloadStartingArgs>(self)->cancel = cancel;
    record(std::string("download Cancel=") + (cancel ? "1" : "0"));
    return S_OK;
}

HRESULT STDMETHODCALLTYPE download_get_path(StartingFace* self, LPWSTR* path) {
    return give_text(self_of<DownloadStartingArgs>(self)->result_path, path);
}

HRESULT STDMETHODCALLTYPE download_put_path(StartingFace* self, LPCWSTR path) {
    self_of<DownloadStartingArgs>(self)->result_path = path != nullptr ? path : L"";
    record("download ResultFilePath=" + utf8_of(path));
    return S_OK;
}

HRESULT STDMETHODCALLTYPE download_get_handled(StartingFace* self, BOOL* handled) {
    return give(self_of<DownloadStartingArgs>(self)->handled, handled);
}

HRESULT STDMETHODCALLTYPE download_put_handled(StartingFace* self, BOOL handled) {
    self_of<DownloadStartingArgs>(self)->handled = handled;
    record(std::string("download Handled=") + (handled ? "1" : "0"));
    return S_OK;
}

HRESULT STDMETHODCALLTYPE download_get_deferral(StartingFace* self,
                                                ICoreWebView2Deferral** deferral) {
    if (deferral == nullptr) return E_POINTER;
    auto* made = new DownloadDeferral{};
    made->args.reset(self);
    ++self_of<DownloadStartingArgs>(self)->deferrals_open;
    record("download deferral taken");
    *deferral = &made->face;
    return S_OK;
}

ICoreWebView2DownloadStartingEventArgsVtbl* download_starting_table() {
    static ICoreWebView2DownloadStartingEventArgsVtbl table = [] {
        auto made =
            unplayed_table<DownloadStartingArgs, ICoreWebView2DownloadStartingEventArgsVtbl>();
        made.get_DownloadOperation = starting_get_operation;
        made.get_Cancel = download_get_cancel;
        made.put_Cancel = download_put_cancel;
        made.get_ResultFilePath = download_get_path;
        made.put_ResultFilePath = download_put_path;
        made.get_Handled = download_get_handled;
        made.put_Handled = download_put_handled;
        made.GetDeferral = download_get_deferral;
        return made;
    }();
    return &table;
}

// The default path: the user's Downloads folder (the profile's DefaultDownloadFolderPath is
// "the user's Downloads folder" at first) and the file's name: the one the server or page gave,
// or, where the driver plays the engine, the next free one it chose.
std::wstring default_download_path(const std::wstring& name) {
    wchar_t home[MAX_PATH] = L"";
    ::GetEnvironmentVariableW(L"USERPROFILE", home, MAX_PATH);
    return std::wstring(home) + L"\\Downloads\\" + name;
}

// A download of uri, named name by its server or page, begins. The answer is what the runtime
// did once the event completed ("saved as <path>" and "dialog shown|hidden", or "cancelled"),
// or "deferred" while a deferral the program took is open.
std::string answer_download(WebView* webview, const std::wstring& uri, const std::wstring& name,
                            const std::wstring& file, const std::wstring& mime_type, INT64 total,
                            std::optional<DriverRequest> driver_request = std::nullopt) {
    auto operation = fresh<DownloadOperation>();
    auto* download = self_of<DownloadOperation>(operation.get());
    download->uri = uri;
    download->mime_type = mime_type;
    download->total = total;
    download->result_path = default_download_path(file);
    download->driver_request = driver_request;
    if (driver_request) {
        auto& kept = driver_downloads[driver_request->id];
        kept = std::make_unique<Held<ICoreWebView2DownloadOperation>>();
        kept->reset(operation.get());
    }
    record("download starting " + utf8_of(uri) + " " + utf8_of(name));
    auto args = fresh<DownloadStartingArgs>();
    auto* starting = self_of<DownloadStartingArgs>(args.get());
    starting->operation.reset(operation.get());
    starting->result_path = download->result_path;
    fire<ICoreWebView2DownloadStartingEventHandler>(webview, Event::download_starting, args.get());
    starting->handlers_returned = true;
    if (starting->deferrals_open > 0) return "deferred";
    return download_decided(*starting);
}

// A navigation to uri whose answer the runtime saves as a download, named name: WebView2 users
// report it completing with IsSuccess false, HttpStatusCode 0 and CONNECTION_ABORTED around
// DownloadStarting, and no way to tell it from a server that cannot be reached (WebView2Feedback
// #4417: the completion before DownloadStarting; #5172 and #2163 give no order). Played in the
// order asked; the answer is the download's.
std::string answer_download_navigation(WebView* webview, const std::wstring& uri,
                                       const std::wstring& name, bool completed_first) {
    if (answer_navigation_starting(webview, uri) == "cancelled") return "cancelled";
    auto complete = [webview] {
        answer_complete(webview, false, COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED, 0, true);
    };
    if (completed_first) complete();
    std::string answer = answer_download(webview, uri, name, name, L"", -1);
    if (!completed_first) complete();
    return answer;
}

// Chromium's progress on a download: its bytes, and its end.
void download_progressed(const stand_in::JsonObject& fields) {
    const auto found = driver_downloads.find(fields.integer("id"));
    if (found == driver_downloads.end()) return;
    auto* download = self_of<DownloadOperation>(found->second->get());
    download->received = fields.integer("received", download->received);
    download->total = fields.integer("total", download->total);
    const std::string state = fields.utf8("state");
    if (download->state != COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS) {
        // Cancelled by the program first: the driver removes what Chromium had finished.
    } else if (state == "completed") {
        download->state = COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED;
        record("download completed " + utf8_of(download->result_path) + " " +
               std::to_string(download->received) + " bytes");
    } else if (state == "canceled") {
        download->state = COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED;
        download->reason = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_FAILED;
        record("download interrupted " + utf8_of(download->uri));
    } else {
        return;
    }
    driver_downloads.erase(found);
}

std::string answer_runtime_update();

std::string execute(const std::string& line, std::optional<std::string>& body) {
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    std::string first;
    words >> first;
    auto* webview = current_webview != nullptr ? webview_of(current_webview) : nullptr;
    if (webview == nullptr) return "no webview";
    if (webview->closed) return "webview closed";
    // Without a url the navigation the program asked for last is meant.
    const std::wstring uri = first.empty() ? webview->pending : wide_of(first);
    if (verb == "request" && !first.empty()) {
        std::string context;
        std::string source;
        words >> context >> source;
        return shown_outcome(
            answer_request(webview, uri, L"GET",
                           context.empty()
                               ? COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT
                               : static_cast<COREWEBVIEW2_WEB_RESOURCE_CONTEXT>(std::stoi(context)),
                           source.empty()
                               ? COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT
                               : static_cast<COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS>(
                                     std::stoi(source))),
            body);
    }
    if (verb == "navigation-starting") return answer_navigation_starting(webview, uri);
    if (verb == "commit") return answer_commit(webview, uri);
    if (verb == "complete" && first == "ok") return answer_complete(webview, true, 0, 200);
    // "complete http <status>": the server answered with that status.
    if (verb == "complete" && first == "http") {
        int http_status = 0;
        words >> http_status;
        const bool client_error = http_status >= 400 && http_status < 500;
        return answer_complete(webview, !client_error, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN,
                               http_status);
    }
    // "complete fail <web error status> [<HTTP status>]": without an HTTP status no response came.
    if (verb == "complete" && first == "fail") {
        int status = 0;
        int http_status = 0;
        words >> status >> http_status;
        return answer_complete(webview, false, status, http_status);
    }
    // "process-failed 0 exit-first": the browser's exit is raised before ProcessFailed.
    if (verb == "process-failed" && !first.empty()) {
        std::string order;
        words >> order;
        return answer_process_failed(webview, std::stoi(first), order == "exit-first");
    }
    // "close-requested [<calls>]"
    if (verb == "close-requested") {
        return answer_close_requested(webview, first.empty() ? 1 : std::stoi(first));
    }
    if (verb == "runtime-update") return answer_runtime_update();
    // "new-window <url> [user]": user, a user's gesture started it.
    if (verb == "new-window" && !first.empty()) {
        std::string by;
        words >> by;
        return answer_new_window(webview, uri, by == "user");
    }
    if (verb == "message" && !first.empty()) {
        return answer_message(webview, uri, posted_text_json());
    }
    if (verb == "drop" && !first.empty()) return answer_drop(webview, uri);
    if (verb == "frame-created" && !first.empty()) return answer_frame_created(webview, uri);
    if (verb == "frame-message" && !first.empty()) return answer_frame_message(uri);
    // "permission <origin> <kind>"
    if (verb == "permission" && !first.empty()) {
        int kind = -1;
        if (!(words >> kind)) return "no kind";
        return answer_permission(webview, uri, kind);
    }
    // "download <url> <name> [<mime type>]"
    if (verb == "download" && !first.empty()) {
        std::string name;
        std::string mime_type;
        if (!(words >> name)) return "no name";
        words >> mime_type;
        return answer_download(webview, uri, wide_of(name), wide_of(name), wide_of(mime_type), -1);
    }
    // "download-navigation <url> <name> completed-first|download-first"
    if (verb == "download-navigation" && !first.empty()) {
        std::string name;
        std::string order;
        if (!(words >> name >> order)) return "no name or order";
        if (order != "completed-first" && order != "download-first") return "no such order";
        return answer_download_navigation(webview, uri, wide_of(name), order == "completed-first");
    }
    // "settings": the web view's settings as they are now, one "name=0|1" a line.
    if (verb == "settings") return shown_settings(*self_of<Settings>(webview->settings.get()));
    // "autoplay <page url>": the state the web view's profile keeps for the page's origin.
    if (verb == "autoplay" && !first.empty()) {
        const Profile* profile = profile_of(webview->browser, webview->profile);
        const auto found = profile->permissions.find(
            {COREWEBVIEW2_PERMISSION_KIND_AUTOPLAY, permission_origin(uri)});
        return permission_state_name(found != profile->permissions.end()
                                         ? found->second
                                         : COREWEBVIEW2_PERMISSION_STATE_DEFAULT);
    }
    return "unknown command";
}

// One command at a time: a handler may run a nested message loop (a question box), in which
// this timer fires again; the next command waits until the running one has its answer.
bool executing = false;

void drain_driver_events();

void CALLBACK poll_commands(HWND, UINT, UINT_PTR, DWORD) {
    if (executing) return;
    const std::filesystem::path command_file = beside_this(L"webview2-command.txt");
    std::string line;
    {
        std::ifstream command(command_file, std::ios::binary);
        if (!command) return;
        std::getline(command, line);
    }
    ::DeleteFileW(command_file.c_str());
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    executing = true;
    std::optional<std::string> body;
    std::string answer;
    try {
        answer = execute(line, body);
    } catch (const std::exception& error) {
        answer = std::string("command failed: ") + error.what();
    }
    executing = false;
    // The body first: once the answer is there, the test reads both.
    if (body) {
        write_whole(L"webview2-answer.body", *body);
    } else {
        ::DeleteFileW(beside_this(L"webview2-answer.body").c_str());
    }
    write_whole(L"webview2-answer.txt", answer + "\n");
    drain_driver_events();
}

// ---- The driver's events ----
//
// Each is acted out with the same functions as the test's commands, on the UI thread, one at a
// time as those are: one that comes while a handler runs a nested message loop waits for it.

std::deque<stand_in::DriverMessage> driver_events;

WebView* webview_of_view(std::int64_t view) {
    for (WebView* webview : webviews) {
        if (webview->view != 0 && webview->view == view && !webview->closed &&
            webview->browser > last_gone_browser) {
            return webview;
        }
    }
    return nullptr;
}

// A request is answered once, whatever came of it: where the program set no response, Chromium
// goes on as it would have.
void answer_driver_request(WebView* webview, const stand_in::JsonObject& fields) {
    const std::int64_t id = fields.integer("id");
    RequestOutcome outcome;
    if (webview != nullptr) {
        outcome = answer_request(
            webview, fields.text("url"), fields.text("method", L"GET"),
            static_cast<COREWEBVIEW2_WEB_RESOURCE_CONTEXT>(
                fields.integer("context", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT)),
            static_cast<COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS>(
                fields.integer("source", COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT)));
    }
    if (outcome.kind != RequestOutcome::Kind::answered) {
        tell_driver(driver_browser,
                    stand_in::JsonWriter().add("op", "response").add("id", id).add("none", true));
        return;
    }
    tell_driver(driver_browser,
                stand_in::JsonWriter()
                    .add("op", "response")
                    .add("id", id)
                    .add("status", outcome.status)
                    .add("reason", outcome.reason)
                    .add("headers", outcome.headers.value_or(L""))
                    .add("bytes", static_cast<std::int64_t>(outcome.body.size())),
                outcome.body);
}

// AreDefaultScriptDialogsEnabled: "If set to FALSE, WebView2 does not render the default
// JavaScript dialog box"; TRUE by default. The runtime renders it and the page's script waits
// until it is answered. With the default dialogs off no ScriptDialogOpening is played (the
// program registers none): the page is answered as by a Cancel.
void answer_script_dialog(WebView* webview, const stand_in::JsonObject& fields) {
    const std::string kind = fields.utf8("kind");
    const int view = webview->view;
    const int browser = webview->browser;
    auto answer = [view, browser](const stand_in::ScriptDialogAnswer& given) {
        record(std::string("script dialog answered ") + (given.accepted ? "OK" : "Cancel") +
               (given.text ? " " + utf8_of(*given.text) : std::string()));
        stand_in::JsonWriter op;
        op.add("op", "dialog-answer").add("view", view).add("accept", given.accepted);
        if (given.accepted && given.text) op.add("text", std::wstring_view(*given.text));
        tell_driver(browser, op);
    };
    const BOOL shown = self_of<Settings>(webview->settings.get())->flags[2];
    Controller* controller = controller_of_webview(webview);
    if (!shown || controller == nullptr || !controller->window) {
        record("script dialog " + kind + " not shown");
        answer({});
        return;
    }
    record("script dialog " + kind + " shown: " + utf8_of(fields.text("message")));
    // Titled as the engine's own dialogs are, by the page's host.
    std::wstring host = fields.text("url");
    if (const auto scheme = host.find(L"://"); scheme != std::wstring::npos)
        host.erase(0, scheme + 3);
    host = host.substr(0, host.find(L'/'));
    HWND owner = ::GetAncestor(controller->window->handle(), GA_ROOT);
    stand_in::show_script_dialog(owner, host + L" says", kind, fields.text("message"),
                                 fields.text("default"), answer);
}

void act_on_driver(const stand_in::DriverMessage& message) {
    if (!message.fields) {
        record("driver line not read: " + message.line);
        return;
    }
    const stand_in::JsonObject& fields = *message.fields;
    const std::string event = fields.utf8("event");
    if (event == "done") {
        const auto found = awaiting_driver.find(fields.integer("id"));
        if (found == awaiting_driver.end()) return;
        const DriverCompletion completion = std::move(found->second);
        awaiting_driver.erase(found);
        completion(&fields);
        return;
    }
    // The connection closes after a browser's exit: the one it played is lost either way.
    if (event == "browser-exited" || event == "connection-closed") {
        const int browser = static_cast<int>(fields.integer("browser", driver_browser));
        if (browser != 0 && browser == driver_browser) lose_browser(browser);
        return;
    }
    if (event == "download-progress") return download_progressed(fields);
    WebView* webview = webview_of_view(fields.integer("view"));
    if (event == "request") return answer_driver_request(webview, fields);
    if (event == "permission") {
        if (webview == nullptr) {
            tell_driver(driver_browser, stand_in::JsonWriter()
                                            .add("op", "permission")
                                            .add("id", fields.integer("id"))
                                            .add("state", "default"));
            return;
        }
        answer_permission(webview, fields.text("origin"), static_cast<int>(fields.integer("kind")),
                          DriverRequest{webview->browser, fields.integer("id")});
        return;
    }
    if (webview == nullptr) {
        record("driver event for no web view: " + message.line);
        return;
    }
    const std::wstring url = fields.text("url");
    if (event == "navigation-starting") {
        // Chromium goes on unless told; a cancelled navigation is stopped.
        if (answer_navigation_starting(webview, url) == "cancelled") {
            tell_driver(webview->browser,
                        stand_in::JsonWriter().add("op", "stop").add("view", webview->view));
        }
    } else if (event == "commit") {
        answer_commit(webview, url, fields.flag("error"));
    } else if (event == "complete") {
        answer_complete(webview, fields.flag("ok"), static_cast<int>(fields.integer("status")),
                        static_cast<int>(fields.integer("http")));
    } else if (event == "message") {
        if (fields.flag("frame")) {
            record("frame message not played");
        } else {
            answer_message(webview, fields.text("source"), fields.text("json"));
        }
    } else if (event == "new-window") {
        if (answer_new_window(webview, url, fields.flag("user")) == "not handled")
            record("new window left to Chromium");
    } else if (event == "script-dialog") {
        answer_script_dialog(webview, fields);
    } else if (event == "close-requested") {
        // Chromium has judged whether the page may close its window.
        raise_close_requested(webview);
    } else if (event == "process-failed") {
        answer_process_failed(webview, static_cast<int>(fields.integer("kind")));
    } else if (event == "download") {
        // Chromium goes on with it unless told to cancel, as the runtime's download does.
        answer_download(webview, url, fields.text("name"), fields.text("file"), fields.text("mime"),
                        fields.integer("total", -1),
                        DriverRequest{webview->browser, fields.integer("id")});
    } else {
        record("driver event not played: " + message.line);
    }
}

void drain_driver_events() {
    while (!executing && !driver_events.empty()) {
        const stand_in::DriverMessage message = std::move(driver_events.front());
        driver_events.pop_front();
        executing = true;
        act_on_driver(message);
        executing = false;
    }
}

// Pictures are no events of the program's: the window shows the latest one at once.
void hear_driver(stand_in::DriverMessage& message) {
    if (message.fields && message.fields->utf8("event") == "frame-image") {
        Controller* controller = controller_of_view(message.fields->integer("view"));
        if (controller != nullptr && controller->window && controller->browser == driver_browser) {
            controller->window->show_frame(static_cast<int>(message.fields->integer("width")),
                                           static_cast<int>(message.fields->integer("height")),
                                           std::move(message.bytes));
        }
        return;
    }
    driver_events.push_back(std::move(message));
    drain_driver_events();
}

void driver_gone() {
    stand_in::DriverMessage closed;
    closed.fields.emplace();
    closed.fields->fields["event"] = {stand_in::JsonValue::Kind::string, L"connection-closed"};
    closed.fields->fields["browser"] = {stand_in::JsonValue::Kind::number,
                                        std::to_wstring(driver_browser)};
    closed.line = "(connection closed)";
    driver_events.push_back(std::move(closed));
    drain_driver_events();
}

// ---- Environment ----

ICoreWebView2Environment10Vtbl* environment_table();

struct Environment {
    ICoreWebView2Environment10 face{environment_table()};
    LONG references = 1;
    int browser = current_browser;
    std::vector<Registration> exit_handlers;
    std::vector<Registration> version_handlers;
    // Made before the runtime was updated: the version it was made with is gone.
    bool outdated = false;

    ~Environment() {
        for (const auto& registration : exit_handlers) IUnknown_Release(registration.handler);
        for (const auto& registration : version_handlers) IUnknown_Release(registration.handler);
    }

    static bool answers(REFIID asked) {
        static const IID* const versions[] = {
            &IID_ICoreWebView2Environment,  &IID_ICoreWebView2Environment2,
            &IID_ICoreWebView2Environment3, &IID_ICoreWebView2Environment4,
            &IID_ICoreWebView2Environment5, &IID_ICoreWebView2Environment6,
            &IID_ICoreWebView2Environment7, &IID_ICoreWebView2Environment8,
            &IID_ICoreWebView2Environment9, &IID_ICoreWebView2Environment10};
        return std::any_of(std::begin(versions), std::end(versions),
                           [&](const IID* version) { return IsEqualIID(asked, *version); });
    }
};

// Every environment alive, to hear of its browser's exit.
std::vector<Environment*> environments;

// ---- Controller options ----

ICoreWebView2ControllerOptionsVtbl* controller_options_table();

// ICoreWebView2Environment10::CreateCoreWebView2ControllerOptions; ProfileName names the
// profile the controller's WebView gets, empty for the default one.
struct ControllerOptions {
    ICoreWebView2ControllerOptions face{controller_options_table()};
    LONG references = 1;
    std::wstring profile;
    BOOL in_private = FALSE;

    static bool answers(REFIID asked) {
        return IsEqualIID(asked, IID_ICoreWebView2ControllerOptions);
    }
};

HRESULT STDMETHODCALLTYPE options_get_profile(ICoreWebView2ControllerOptions* self, LPWSTR* name) {
    return give_text(self_of<ControllerOptions>(self)->profile, name);
}

HRESULT STDMETHODCALLTYPE options_put_profile(ICoreWebView2ControllerOptions* self, LPCWSTR name) {
    self_of<ControllerOptions>(self)->profile = name != nullptr ? name : L"";
    return S_OK;
}

HRESULT STDMETHODCALLTYPE options_get_private(ICoreWebView2ControllerOptions* self, BOOL* value) {
    return give(self_of<ControllerOptions>(self)->in_private, value);
}

HRESULT STDMETHODCALLTYPE options_put_private(ICoreWebView2ControllerOptions* self, BOOL value) {
    self_of<ControllerOptions>(self)->in_private = value;
    return S_OK;
}

ICoreWebView2ControllerOptionsVtbl* controller_options_table() {
    static ICoreWebView2ControllerOptionsVtbl table = [] {
        auto made = unplayed_table<ControllerOptions, ICoreWebView2ControllerOptionsVtbl>();
        made.get_ProfileName = options_get_profile;
        made.put_ProfileName = options_put_profile;
        made.get_IsInPrivateModeEnabled = options_get_private;
        made.put_IsInPrivateModeEnabled = options_put_private;
        return made;
    }();
    return &table;
}

// ---- Browser exit ----

ICoreWebView2BrowserProcessExitedEventArgsVtbl* exited_table();

struct ExitedArgs {
    ICoreWebView2BrowserProcessExitedEventArgs face{exited_table()};
    LONG references = 1;

    static bool answers(REFIID asked) {
        return IsEqualIID(asked, IID_ICoreWebView2BrowserProcessExitedEventArgs);
    }
};

HRESULT STDMETHODCALLTYPE exited_get_kind(ICoreWebView2BrowserProcessExitedEventArgs*,
                                          COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND* kind) {
    return give(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_FAILED, kind);
}

HRESULT STDMETHODCALLTYPE exited_get_pid(ICoreWebView2BrowserProcessExitedEventArgs*, UINT32* pid) {
    return give(UINT32{4242}, pid);
}

ICoreWebView2BrowserProcessExitedEventArgsVtbl* exited_table() {
    static ICoreWebView2BrowserProcessExitedEventArgsVtbl table = [] {
        auto made = unplayed_table<ExitedArgs, ICoreWebView2BrowserProcessExitedEventArgsVtbl>();
        made.get_BrowserProcessExitKind = exited_get_kind;
        made.get_BrowserProcessId = exited_get_pid;
        return made;
    }();
    return &table;
}

HRESULT STDMETHODCALLTYPE environment_add_exited(
    ICoreWebView2Environment10* self, ICoreWebView2BrowserProcessExitedEventHandler* handler,
    EventRegistrationToken* token) {
    if (handler == nullptr || token == nullptr) return E_POINTER;
    auto* unknown = reinterpret_cast<IUnknown*>(handler);
    IUnknown_AddRef(unknown);
    token->value = ++last_token;
    self_of<Environment>(self)->exit_handlers.push_back(
        {Event::process_failed, unknown, token->value});
    record("handler added BrowserProcessExited");
    return S_OK;
}

HRESULT STDMETHODCALLTYPE environment_remove_exited(ICoreWebView2Environment10* self,
                                                    EventRegistrationToken token) {
    auto& handlers = self_of<Environment>(self)->exit_handlers;
    for (auto at = handlers.begin(); at != handlers.end(); ++at) {
        if (at->token == token.value) {
            IUnknown* handler = at->handler;
            handlers.erase(at);
            IUnknown_Release(handler);
            break;
        }
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE environment_add_new_version(
    ICoreWebView2Environment10* self, ICoreWebView2NewBrowserVersionAvailableEventHandler* handler,
    EventRegistrationToken* token) {
    if (handler == nullptr || token == nullptr) return E_POINTER;
    auto* unknown = reinterpret_cast<IUnknown*>(handler);
    IUnknown_AddRef(unknown);
    token->value = ++last_token;
    self_of<Environment>(self)->version_handlers.push_back(
        {Event::process_failed, unknown, token->value});
    record("handler added NewBrowserVersionAvailable");
    return S_OK;
}

HRESULT STDMETHODCALLTYPE environment_remove_new_version(ICoreWebView2Environment10* self,
                                                         EventRegistrationToken token) {
    auto& handlers = self_of<Environment>(self)->version_handlers;
    for (auto at = handlers.begin(); at != handlers.end(); ++at) {
        if (at->token == token.value) {
            IUnknown* handler = at->handler;
            handlers.erase(at);
            IUnknown_Release(handler);
            break;
        }
    }
    return S_OK;
}

// The browsers of a version a runtime update replaced.
std::set<int> outdated_browsers;

// A runtime update (add_NewBrowserVersionAvailable: "runs when a newer version of the WebView2
// Runtime is installed"; "To use the newer version of the browser you must create a new
// environment and WebView"): every environment made so far hears it, with null args as its
// IUnknown args allow, and stays on the old version. Their web views live on; a creation from
// them fails as after the old version's removal ("any subsequent creation fails with
// HRESULT_FROM_WIN32(ERROR_PRODUCT_UNINSTALLED)"), which the reference's advice to retry from a
// new environment answers. Environments made after it are of the new version.
std::string answer_runtime_update() {
    record("runtime updated");
    const std::vector<Environment*> heard = environments;
    for (Environment* environment : heard) {
        environment->outdated = true;
        outdated_browsers.insert(environment->browser);
        for (const auto& registration : std::vector<Registration>(environment->version_handlers)) {
            auto* handler = reinterpret_cast<ICoreWebView2NewBrowserVersionAvailableEventHandler*>(
                registration.handler);
            handler->lpVtbl->Invoke(
                handler, reinterpret_cast<ICoreWebView2Environment*>(&environment->face), nullptr);
        }
    }
    return "updated";
}

// A handler added is called for every exit of the environment's browser until removed.
void browser_exited(int browser) {
    std::erase(exiting_browsers, browser);
    record("browser exited");
    auto args = fresh<ExitedArgs>();
    const std::vector<Environment*> heard = environments;
    for (Environment* environment : heard) {
        if (environment->browser != browser) continue;
        for (const auto& registration : std::vector<Registration>(environment->exit_handlers)) {
            auto* handler = reinterpret_cast<ICoreWebView2BrowserProcessExitedEventHandler*>(
                registration.handler);
            handler->lpVtbl->Invoke(handler,
                                    reinterpret_cast<ICoreWebView2Environment*>(&environment->face),
                                    args.get());
        }
    }
}

std::optional<HRESULT> controller_failure() {
    std::string mode;
    std::string code;
    std::ifstream(beside_this(L"webview2-mode.txt")) >> mode >> code;
    if (mode != "no-controller") return std::nullopt;
    return static_cast<HRESULT>(std::strtoul(code.c_str(), nullptr, 16));
}

// The driver opens a page for the web view; its window shows what Chromium paints there.
int last_view = 0;

void open_view(Controller& controller, WebView& webview) {
    controller.view = webview.view = ++last_view;
    controller.window = std::make_unique<stand_in::ViewWindow>(
        controller.parent, controller.bounds, controller.view,
        [browser = controller.browser](const std::string& op) {
            if (browser == driver_browser) stand_in::send_to_driver(op);
        });
    tell_driver(
        controller.browser,
        stand_in::JsonWriter()
            .add("op", "view")
            .add("view", controller.view)
            .add("width", static_cast<int>(controller.bounds.right - controller.bounds.left))
            .add("height", static_cast<int>(controller.bounds.bottom - controller.bounds.top)));
}

// Controller creations not answered yet. "The creation will fail with E_ABORT if parentWindow
// is destroyed before the creation is finished": the answer comes while the parent window is
// being destroyed, before DestroyWindow returns, seen by a hook on the thread's sent messages.
struct Creation {
    HWND parent;
    ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler;
    bool answered = false;
};
std::vector<std::shared_ptr<Creation>> creations;
HHOOK destruction_hook = nullptr;

LRESULT CALLBACK hear_destruction(int code, WPARAM sent, LPARAM message) {
    const auto* seen = reinterpret_cast<const CWPSTRUCT*>(message);
    if (code == HC_ACTION && seen->message == WM_DESTROY) {
        const auto waiting = creations;
        for (const auto& creation : waiting) {
            if (creation->parent != seen->hwnd || creation->answered) continue;
            creation->answered = true;
            std::erase(creations, creation);
            record("controller aborted");
            ICoreWebView2CreateCoreWebView2ControllerCompletedHandler_Invoke(creation->handler,
                                                                             E_ABORT, nullptr);
        }
    }
    return ::CallNextHookEx(nullptr, code, sent, message);
}

// While webview2-hold-controllers.txt is there, no creation is answered: a test may close the
// window meanwhile.
bool controllers_held() {
    std::error_code unknown;
    return std::filesystem::exists(beside_this(L"webview2-hold-controllers.txt"), unknown);
}

void answer_creation_when_let(std::function<void()> answer) {
    later([answer = std::move(answer)]() mutable {
        if (controllers_held()) return answer_creation_when_let(std::move(answer));
        answer();
    });
}

HRESULT make_controller(Environment* environment, HWND parent, const std::wstring& profile,
                        ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
    const int browser = environment->browser;
    if (refused_after_exit(browser)) return gone_error;
    if (handler == nullptr) return E_POINTER;
    wchar_t title[512] = L"";
    ::GetWindowTextW(parent, title, static_cast<int>(std::size(title)));
    record("controller for window \"" + utf8_of(std::wstring(title)) + "\"" +
           (profile.empty() ? std::string() : " profile \"" + utf8_of(profile) + "\""));
    std::optional<HRESULT> failure = controller_failure();
    if (environment->outdated) {
        record("controller of an environment older than the runtime");
        failure = HRESULT_FROM_WIN32(ERROR_PRODUCT_UNINSTALLED);
    }
    ICoreWebView2CreateCoreWebView2ControllerCompletedHandler_AddRef(handler);
    auto creation = std::make_shared<Creation>(Creation{parent, handler});
    creations.push_back(creation);
    if (destruction_hook == nullptr) {
        destruction_hook =
            ::SetWindowsHookExW(WH_CALLWNDPROC, hear_destruction, nullptr, ::GetCurrentThreadId());
    }
    answer_creation_when_let([creation, failure, browser, profile] {
        std::erase(creations, creation);
        const HWND parent = creation->parent;
        auto* handler = creation->handler;
        if (creation->answered) {
            // Aborted while its window went.
        } else if (!::IsWindow(parent)) {
            // Gone unseen: another thread's window.
            record("controller aborted");
            ICoreWebView2CreateCoreWebView2ControllerCompletedHandler_Invoke(handler, E_ABORT,
                                                                             nullptr);
        } else if (failure) {
            record("controller failed");
            ICoreWebView2CreateCoreWebView2ControllerCompletedHandler_Invoke(handler, *failure,
                                                                             nullptr);
        } else {
            auto* webview = new WebView{};
            webview->browser = browser;
            webview->profile = profile;
            make_current(&webview->face);
            auto* controller = new Controller{};
            controller->parent = parent;
            controller->browser = browser;
            controller->webview.reset(&webview->face);
            ICoreWebView2_Release(&webview->face);
            if (browser == driver_browser) open_view(*controller, *webview);
            record("controller made");
            ICoreWebView2CreateCoreWebView2ControllerCompletedHandler_Invoke(
                handler, S_OK, reinterpret_cast<ICoreWebView2Controller*>(&controller->face));
            ICoreWebView2Controller2_Release(&controller->face);
        }
        ICoreWebView2CreateCoreWebView2ControllerCompletedHandler_Release(handler);
        if (creations.empty() && destruction_hook != nullptr) {
            ::UnhookWindowsHookEx(destruction_hook);
            destruction_hook = nullptr;
        }
    });
    return S_OK;
}

HRESULT STDMETHODCALLTYPE
environment_create_controller(ICoreWebView2Environment10* self, HWND parent,
                              ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
    return make_controller(self_of<Environment>(self), parent, L"", handler);
}

HRESULT STDMETHODCALLTYPE environment_create_options(ICoreWebView2Environment10*,
                                                     ICoreWebView2ControllerOptions** out) {
    if (out == nullptr) return E_POINTER;
    *out = &(new ControllerOptions{})->face;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE environment_create_controller_with_options(
    ICoreWebView2Environment10* self, HWND parent, ICoreWebView2ControllerOptions* options,
    ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
    std::wstring profile;
    if (options != nullptr) {
        LPWSTR name = nullptr;
        if (SUCCEEDED(ICoreWebView2ControllerOptions_get_ProfileName(options, &name)) &&
            name != nullptr) {
            profile = name;
        }
        ::CoTaskMemFree(name);
    }
    return make_controller(self_of<Environment>(self), parent, profile, handler);
}

HRESULT STDMETHODCALLTYPE environment_create_response(ICoreWebView2Environment10*, IStream* content,
                                                      int status, LPCWSTR reason, LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** out) {
    if (out == nullptr) return E_POINTER;
    auto* response = new Response{};
    response->content.reset(content);
    response->status = status;
    response->reason = reason != nullptr ? reason : L"";
    response->headers = headers != nullptr ? headers : L"";
    *out = &response->face;
    return S_OK;
}

ICoreWebView2Environment10Vtbl* environment_table() {
    static ICoreWebView2Environment10Vtbl table = [] {
        auto made = unplayed_table<Environment, ICoreWebView2Environment10Vtbl>();
        made.CreateCoreWebView2Controller = environment_create_controller;
        made.CreateWebResourceResponse = environment_create_response;
        made.add_BrowserProcessExited = environment_add_exited;
        made.remove_BrowserProcessExited = environment_remove_exited;
        made.add_NewBrowserVersionAvailable = environment_add_new_version;
        made.remove_NewBrowserVersionAvailable = environment_remove_new_version;
        made.CreateCoreWebView2ControllerOptions = environment_create_options;
        made.CreateCoreWebView2ControllerWithOptions = environment_create_controller_with_options;
        return made;
    }();
    return &table;
}

// ---- Environment options ----
//
// The options the program hands over (ICoreWebView2EnvironmentOptions), read as a caller reads
// them: each string is the caller's own copy, to be freed with CoTaskMemFree, so two reads give
// two allocations of the COM task allocator. The runtime keeps the object with a reference of
// its own and reads it after the program has gone on, so a wrong count shows.

ICoreWebView2EnvironmentOptions* waiting_options = nullptr;

using TextOption = HRESULT(STDMETHODCALLTYPE*)(ICoreWebView2EnvironmentOptions*, LPWSTR*);

void record_text_option(ICoreWebView2EnvironmentOptions* options, const std::string& name,
                        TextOption get) {
    LPWSTR first = nullptr;
    LPWSTR second = nullptr;
    const HRESULT got = get(options, &first);
    get(options, &second);
    if (FAILED(got)) {
        record("options " + name + " failed " + hex_of(got));
    } else {
        record("options " + name + "=" + (first != nullptr ? utf8_of(first) : "(none)"));
    }
    IMalloc* allocator = nullptr;
    if (first != nullptr && SUCCEEDED(::CoGetMalloc(1, &allocator))) {
        // DidAlloc: 1 its own, 0 not its own, -1 cannot tell.
        if (first == second || allocator->lpVtbl->DidAlloc(allocator, first) == 0 ||
            allocator->lpVtbl->DidAlloc(allocator, second) == 0) {
            record("options " + name + " not the caller's own copy");
        }
        allocator->lpVtbl->Release(allocator);
    }
    ::CoTaskMemFree(first);
    if (second != first) ::CoTaskMemFree(second);
}

void record_options(ICoreWebView2EnvironmentOptions* options) {
    const ICoreWebView2EnvironmentOptionsVtbl* table = options->lpVtbl;
    record_text_option(options, "AdditionalBrowserArguments",
                       table->get_AdditionalBrowserArguments);
    record_text_option(options, "Language", table->get_Language);
    record_text_option(options, "TargetCompatibleBrowserVersion",
                       table->get_TargetCompatibleBrowserVersion);
    BOOL single_sign_on = FALSE;
    const HRESULT got = table->get_AllowSingleSignOnUsingOSPrimaryAccount(options, &single_sign_on);
    record("options AllowSingleSignOnUsingOSPrimaryAccount=" +
           (FAILED(got) ? "failed " + hex_of(got) : std::string(single_sign_on ? "1" : "0")));
}

// After the environment's answer, once the program has gone on with it.
void read_options_later() {
    ICoreWebView2EnvironmentOptions* options = waiting_options;
    waiting_options = nullptr;
    if (options == nullptr) return;
    later([options] {
        record_options(options);
        ICoreWebView2EnvironmentOptions_Release(options);
    });
}

// The answer waits for the asking thread's message loop, as the runtime's does.
ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* waiting_handler = nullptr;
HRESULT waiting_result = S_OK;

void CALLBACK answer(HWND, UINT, UINT_PTR timer, DWORD) {
    ::KillTimer(nullptr, timer);
    auto* handler = waiting_handler;
    waiting_handler = nullptr;
    Environment* environment = nullptr;
    if (current_browser <= last_gone_browser) current_browser = last_gone_browser + 1;
    // "A user data folder is only able to be used by one browser process at a time": the old
    // version's browser keeps it while a web view of it is open, and an environment asked for
    // meanwhile is of that browser (the old version, whose creations fail); once none is open,
    // the next environment starts a browser of the new version.
    bool joins_outdated = false;
    if (outdated_browsers.contains(current_browser)) {
        joins_outdated = std::any_of(webviews.begin(), webviews.end(), [](const WebView* each) {
            return each->browser == current_browser && !each->closed;
        });
        if (joins_outdated) {
            record("data folder held by the old version's browser: the environment is of it");
        } else {
            ++current_browser;
        }
    }
    if (SUCCEEDED(waiting_result)) {
        environment = new Environment{};
        environment->browser = current_browser;
        environment->outdated = joins_outdated;
        environments.push_back(environment);  // kept: the runtime's handlers may be called later
        ICoreWebView2Environment10_AddRef(&environment->face);
    }
    // The driver's connection plays the environment's browser.
    if (environment != nullptr && stand_in::link_is_open()) driver_browser = current_browser;
    record("answered " +
           std::string(SUCCEEDED(waiting_result) ? "with an environment" : "with a failure"));
    // From here on the test may play the page, on the thread the program asked from.
    static bool polling = false;
    if (environment != nullptr && !polling) {
        polling = ::SetTimer(nullptr, 0, 20, poll_commands) != 0;
    }
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler_Invoke(
        handler, waiting_result,
        environment != nullptr ? reinterpret_cast<ICoreWebView2Environment*>(&environment->face)
                               : nullptr);
    if (environment != nullptr) ICoreWebView2Environment10_Release(&environment->face);
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler_Release(handler);
    read_options_later();
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    std::string mode = "succeed";
    std::ifstream(beside_this(L"webview2-mode.txt")) >> mode;
    // Which run of the program asks, apart from the calls: a relaunched one shares the folder
    // with the one before.
    std::ofstream(beside_this(L"webview2-processes.txt"), std::ios::app)
        << ::GetCurrentProcessId() << " " << utf8_of(::GetCommandLineW()) << "\n";
    record("environment browser folder=" + utf8_of(browser_folder ? browser_folder : L"(none)") +
           " user data folder=" + utf8_of(user_data_folder ? user_data_folder : L"(none)") +
           " options=" + (options != nullptr ? "given" : "none"));
    // BrowserProcessExited is raised "after all resources have been released (including the
    // user data folder)": an environment made before that shares the folder with a dying browser.
    if (!exiting_browsers.empty()) record("environment while a browser of its data folder exits");
    if (options != nullptr) {
        ICoreWebView2EnvironmentOptions_AddRef(options);
        waiting_options = options;
    }
    if (mode == "fail") {
        std::string code;
        std::ifstream(beside_this(L"webview2-mode.txt")) >> mode >> code;
        waiting_result = static_cast<HRESULT>(std::stoul(code, nullptr, 16));
    }
    // A browser for every environment while none plays: after a lost one the driver is asked
    // for the next on a new connection.
    if (mode == "chromium" && !stand_in::link_is_open()) {
        std::string address;
        std::ifstream(beside_this(L"webview2-mode.txt")) >> mode >> address;
        waiting_result = S_OK;
        if (!stand_in::open_link(address, {hear_driver, driver_gone})) {
            record("no driver at " + address);
            waiting_result = HRESULT_FROM_WIN32(ERROR_CONNECTION_REFUSED);
        }
    }
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler_AddRef(handler);
    waiting_handler = handler;
    ::SetTimer(nullptr, 0, 10, answer);
    return S_OK;
}
