// A stand-in for the WebView2 loader and runtime, for the Wine tests only (no runtime runs
// under Wine): a DLL with the loader's export, built against the SDK's header in its C form.
// It records what the program asks in webview2-calls.txt beside itself and plays the engine's
// part as webview2-mode.txt beside it says: "succeed" answers with an environment, "fail
// 0x<code>" with that failure, each later, through the asking thread's messages, as the
// runtime does. The environment's own methods are not used yet and answer E_NOTIMPL.
#define CINTERFACE
#define COBJMACROS
#include <windows.h>
#include <WebView2.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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

void record(const std::string& line) {
    std::ofstream(beside_this(L"webview2-calls.txt"), std::ios::app) << line << "\n";
}

// Every slot this stand-in does not play; one function serves them all on x64, where every
// method has the same calling convention and the arguments are ignored.
HRESULT STDMETHODCALLTYPE not_played() {
    return E_NOTIMPL;
}

struct Environment {
    ICoreWebView2Environment face;
    LONG references;
};

HRESULT STDMETHODCALLTYPE environment_query(ICoreWebView2Environment* self, REFIID asked,
                                            void** object) {
    if (IsEqualIID(asked, IID_IUnknown) || IsEqualIID(asked, IID_ICoreWebView2Environment)) {
        *object = self;
        ICoreWebView2Environment_AddRef(self);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}
ULONG STDMETHODCALLTYPE environment_add_ref(ICoreWebView2Environment* self) {
    return static_cast<ULONG>(
        ::InterlockedIncrement(&reinterpret_cast<Environment*>(self)->references));
}
ULONG STDMETHODCALLTYPE environment_release(ICoreWebView2Environment* self) {
    auto* environment = reinterpret_cast<Environment*>(self);
    const LONG left = ::InterlockedDecrement(&environment->references);
    if (left == 0) delete environment;
    return static_cast<ULONG>(left);
}

ICoreWebView2EnvironmentVtbl* environment_table() {
    static ICoreWebView2EnvironmentVtbl table = [] {
        ICoreWebView2EnvironmentVtbl made{};
        auto** slots = reinterpret_cast<void**>(&made);
        for (std::size_t at = 0; at < sizeof(made) / sizeof(void*); ++at) {
            slots[at] = reinterpret_cast<void*>(&not_played);
        }
        made.QueryInterface = environment_query;
        made.AddRef = environment_add_ref;
        made.Release = environment_release;
        return made;
    }();
    return &table;
}

// The answer waits for the asking thread's message loop, as the runtime's does.
ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* waiting_handler = nullptr;
HRESULT waiting_result = S_OK;

void CALLBACK answer(HWND, UINT, UINT_PTR timer, DWORD) {
    ::KillTimer(nullptr, timer);
    auto* handler = waiting_handler;
    waiting_handler = nullptr;
    Environment* environment = nullptr;
    if (SUCCEEDED(waiting_result)) environment = new Environment{{environment_table()}, 1};
    record("answered " +
           std::string(SUCCEEDED(waiting_result) ? "with an environment" : "with a failure"));
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler_Invoke(
        handler, waiting_result, environment != nullptr ? &environment->face : nullptr);
    if (environment != nullptr) ICoreWebView2Environment_Release(&environment->face);
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler_Release(handler);
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    std::string mode = "succeed";
    std::ifstream(beside_this(L"webview2-mode.txt")) >> mode;
    record("environment browser folder=" + utf8_of(browser_folder ? browser_folder : L"(none)") +
           " user data folder=" + utf8_of(user_data_folder ? user_data_folder : L"(none)") +
           " options=" + (options != nullptr ? "given" : "none"));
    if (mode == "fail") {
        std::string code;
        std::ifstream(beside_this(L"webview2-mode.txt")) >> mode >> code;
        waiting_result = static_cast<HRESULT>(std::stoul(code, nullptr, 16));
    }
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler_AddRef(handler);
    waiting_handler = handler;
    ::SetTimer(nullptr, 0, 10, answer);
    return S_OK;
}
