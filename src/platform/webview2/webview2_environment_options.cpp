#include "platform/webview2/webview2_environment_options.h"

#include <algorithm>
#include <utility>

#include "platform/webview2/com_handler.h"
#include "platform/windows/wide_text.h"

namespace zelvarion::webview::win32 {
namespace {

// The runtime version that goes with the SDK, from the SDK's own header (the build reads it).
constexpr const wchar_t* SDK_TARGET_VERSION = L"" ZELVARION_WEBVIEW2_TARGET_VERSION;

// An optional text the way the interface hands it over: the caller's own copy, from the COM
// task allocator, which the caller frees with CoTaskMemFree; null where there is none.
HRESULT give_copy(const std::optional<std::wstring>& text, LPWSTR* value) {
    if (value == nullptr) return E_POINTER;
    *value = nullptr;
    if (!text) return S_OK;
    auto* copy = static_cast<LPWSTR>(::CoTaskMemAlloc((text->size() + 1) * sizeof(wchar_t)));
    if (copy == nullptr) return E_OUTOFMEMORY;
    std::copy_n(text->c_str(), text->size() + 1, copy);
    *value = copy;
    return S_OK;
}

std::optional<std::wstring> taken(LPCWSTR value) {
    return value != nullptr ? std::optional<std::wstring>(value) : std::nullopt;
}

// Read and written on the thread that made it, as the SDK's own options object is.
class EnvironmentOptions final : public ComObject<ICoreWebView2EnvironmentOptions> {
  public:
    explicit EnvironmentOptions(std::optional<std::wstring> browser_arguments)
        : ComObject(IID_ICoreWebView2EnvironmentOptions),
          browser_arguments_(std::move(browser_arguments)) {}

    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
        return give_copy(browser_arguments_, value);
    }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
        browser_arguments_ = taken(value);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override {
        return give_copy(language_, value);
    }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
        language_ = taken(value);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
        return give_copy(target_version_, value);
    }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
        target_version_ = taken(value);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
        if (allow == nullptr) return E_POINTER;
        *allow = single_sign_on_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
        single_sign_on_ = allow;
        return S_OK;
    }

  private:
    ~EnvironmentOptions() override = default;

    std::optional<std::wstring> browser_arguments_;
    std::optional<std::wstring> language_;
    std::optional<std::wstring> target_version_{SDK_TARGET_VERSION};
    BOOL single_sign_on_ = FALSE;
};

}  // namespace

ComReference<ICoreWebView2EnvironmentOptions> environment_options(
    const std::optional<std::string>& browser_arguments) {
    std::optional<std::wstring> wide;
    if (browser_arguments) wide = os::win32::wide_of(*browser_arguments);
    return ComReference<ICoreWebView2EnvironmentOptions>(new EnvironmentOptions(std::move(wide)));
}

}  // namespace zelvarion::webview::win32
