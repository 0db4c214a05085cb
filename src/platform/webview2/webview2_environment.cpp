#include "platform/webview2/webview2_environment.h"

#include <knownfolders.h>
#include <shlobj.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/os.h"
#include "platform/webview2/webview2_environment_options.h"
#include "platform/windows/wide_text.h"

namespace zelvarion::webview::win32 {
namespace {

using CreateEnvironment =
    HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

constexpr const wchar_t* LOADER_NAME = L"WebView2Loader.dll";

// The loader from the program's own folder only: a copy elsewhere on the search path is not
// the one this program was built with.
std::expected<CreateEnvironment, std::string> loader_entry() {
    const auto executable = os::executable_path();
    if (!executable) return std::unexpected(std::string("the program's own path cannot be read"));
    const std::wstring path =
        (std::filesystem::path(os::win32::wide_of(*executable)).parent_path() / LOADER_NAME)
            .wstring();
    HMODULE loader = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (loader == nullptr) {
        return std::unexpected("WebView2Loader.dll cannot be loaded from " +
                               os::win32::utf8_of(path) + ": " +
                               os::os_error_text(static_cast<int>(::GetLastError())));
    }
    // Kept for the life of the process, as the environment it makes is.
    auto* entry = reinterpret_cast<CreateEnvironment>(reinterpret_cast<void*>(
        ::GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
    if (entry == nullptr) {
        return std::unexpected(
            "WebView2Loader.dll has no CreateCoreWebView2EnvironmentWithOptions: " +
            os::os_error_text(static_cast<int>(::GetLastError())));
    }
    return entry;
}

// Fails with the system's words when the local application data folder cannot be found or made.
std::expected<std::wstring, std::string> data_folder(const std::string& name) {
    PWSTR local = nullptr;
    const HRESULT found =
        ::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &local);
    if (FAILED(found)) {
        ::CoTaskMemFree(local);
        return std::unexpected(hresult_text(found));
    }
    std::wstring folder = (std::filesystem::path(local) / os::win32::wide_of(name)).wstring();
    ::CoTaskMemFree(local);
    return folder;
}

constexpr HRESULT RUNTIME_NOT_FOUND = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

CreationFailure environment_failure(HRESULT result) {
    if (result == RUNTIME_NOT_FOUND) {
        return {"the WebView2 runtime is not installed: " + hresult_text(result), result};
    }
    return {"the WebView2 environment cannot be created: " + hresult_text(result), result};
}

CreationFailure unanswered(std::string description) {
    return {std::move(description), std::nullopt};
}

}  // namespace

bool worth_a_new_environment(const CreationFailure& failure) {
    return failure.answer && *failure.answer != HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
}

bool runtime_missing(const CreationFailure& failure) {
    return failure.answer == RUNTIME_NOT_FOUND;
}

std::string hresult_text(HRESULT result) {
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(result), 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    std::wstring message(text != nullptr ? text : L"", length);
    ::LocalFree(text);
    while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' ||
                                message.back() == L' ' || message.back() == L'.')) {
        message.pop_back();
    }
    std::array<char, 16> code{};
    std::snprintf(code.data(), code.size(), "0x%08lX", static_cast<unsigned long>(result));
    std::string described = os::win32::utf8_of(message);
    if (described.empty()) described = "unknown error";
    return described + " (" + code.data() + ")";
}

bool listen_to_browser_exit(const ComReference<ICoreWebView2Environment>& environment,
                            std::function<void()> exited) {
    ICoreWebView2Environment5* fifth = nullptr;
    if (FAILED(environment->QueryInterface(IID_ICoreWebView2Environment5,
                                           reinterpret_cast<void**>(&fifth)))) {
        return false;
    }
    ComReference<ICoreWebView2Environment5> held(fifth);
    using Exited =
        ComHandler<ICoreWebView2BrowserProcessExitedEventHandler, ICoreWebView2Environment*,
                   ICoreWebView2BrowserProcessExitedEventArgs*>;
    ComReference<Exited> handler(Exited::make(
        IID_ICoreWebView2BrowserProcessExitedEventHandler,
        [exited = std::move(exited)](ICoreWebView2Environment*,
                                     ICoreWebView2BrowserProcessExitedEventArgs* args) {
            COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind =
                COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_NORMAL;
            // A normal exit follows the last web view's close: nothing to renew.
            if (args != nullptr && SUCCEEDED(args->get_BrowserProcessExitKind(&kind)) &&
                kind == COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_FAILED) {
                exited();
            }
            return S_OK;
        }));
    EventRegistrationToken token{};
    return SUCCEEDED(held->add_BrowserProcessExited(handler.get(), &token));
}

namespace {

BoundedWait run_messages(const bool& answered, std::optional<std::chrono::milliseconds> bound) {
    // A thread timer of its own marks the bound; the runtime's messages go on meanwhile.
    const UINT_PTR timer =
        bound ? ::SetTimer(nullptr, 0, static_cast<UINT>(bound->count()), nullptr) : 0;
    BoundedWait outcome = BoundedWait::Answered;
    MSG message;
    while (!answered) {
        const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            ::PostQuitMessage(static_cast<int>(message.wParam));
            outcome = BoundedWait::Quit;
            break;
        }
        if (got < 0) {
            outcome = BoundedWait::Quit;
            break;
        }
        if (timer != 0 && message.hwnd == nullptr && message.message == WM_TIMER &&
            message.wParam == timer) {
            outcome = BoundedWait::TimedOut;
            break;
        }
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    if (timer != 0) ::KillTimer(nullptr, timer);
    return outcome;
}

}  // namespace

bool run_messages_until(const bool& answered) {
    return run_messages(answered, std::nullopt) == BoundedWait::Answered;
}

BoundedWait run_messages_within(const bool& answered, std::chrono::milliseconds bound) {
    return run_messages(answered, bound);
}

std::expected<ComReference<ICoreWebView2Environment>, CreationFailure> create_environment(
    const std::string& data_folder_name, const std::optional<std::string>& browser_arguments) {
    const auto entry = loader_entry();
    if (!entry) return std::unexpected(unanswered(entry.error()));
    // Without a folder of its own the web view keeps the runtime's default, beside the
    // program, and says nothing of it: a user still gets a window.
    const auto folder = data_folder(data_folder_name);

    // Shared with the handler, which the runtime may hold beyond this call.
    struct Answer {
        bool given = false;
        HRESULT outcome = E_FAIL;
        ComReference<ICoreWebView2Environment> environment;
    };
    auto answer = std::make_shared<Answer>();
    using Completed = ComHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                 HRESULT, ICoreWebView2Environment*>;
    ComReference<Completed> handler(Completed::make(
        IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
        [answer](HRESULT result, ICoreWebView2Environment* made) {
            answer->given = true;
            answer->outcome = result;
            if (SUCCEEDED(result)) {
                answer->environment = ComReference<ICoreWebView2Environment>::shared(made);
            }
            return S_OK;
        }));
    // The record's arguments alone, none of the program's own: the switch that turns the Local
    // Network Access check off would lift it for every page in the browser, foreign ones too.
    // The start page is let through by the permission it asks for instead.
    const ComReference<ICoreWebView2EnvironmentOptions> options =
        environment_options(browser_arguments);
    const HRESULT started =
        (*entry)(nullptr, folder ? folder->c_str() : nullptr, options.get(), handler.get());
    if (FAILED(started)) return std::unexpected(environment_failure(started));
    // The runtime answers through the thread's messages.
    if (!run_messages_until(answer->given)) {
        return std::unexpected(unanswered("the WebView2 runtime never answered"));
    }
    if (FAILED(answer->outcome)) return std::unexpected(environment_failure(answer->outcome));
    if (!answer->environment) {
        return std::unexpected(CreationFailure{"the WebView2 runtime made no environment", S_OK});
    }
    return answer->environment;
}

}  // namespace zelvarion::webview::win32
