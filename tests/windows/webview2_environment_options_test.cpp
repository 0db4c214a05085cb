// The environment options object as the runtime uses it: the browser arguments given, every
// string the caller's own copy from the COM task allocator, the SDK's defaults for the rest,
// setters that replace, and COM's rules for its interfaces and references.
#include "platform/webview2/webview2_environment_options.h"

#include <windows.h>
#include <WebView2.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zelvarion::webview::win32 {
namespace {

using TextGetter = HRESULT (STDMETHODCALLTYPE ICoreWebView2EnvironmentOptions::*)(LPWSTR*);

// What a getter gave, its copy freed as the caller must.
std::optional<std::wstring> read(ICoreWebView2EnvironmentOptions* options, TextGetter get) {
    LPWSTR value = reinterpret_cast<LPWSTR>(1);  // a getter must overwrite it, null or not
    EXPECT_EQ((options->*get)(&value), S_OK);
    if (value == nullptr) return std::nullopt;
    std::wstring text(value);
    ::CoTaskMemFree(value);
    return text;
}

std::optional<std::wstring> arguments_of(ICoreWebView2EnvironmentOptions* options) {
    return read(options, &ICoreWebView2EnvironmentOptions::get_AdditionalBrowserArguments);
}

TEST(EnvironmentOptions, CarryTheBrowserArgumentsAsGiven) {
    struct Case {
        std::optional<std::string> given;
        std::optional<std::wstring> read;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {"", L""},
        {"--lang=de", L"--lang=de"},
        {"--disable-features=A,B --enable-features=C --some-switch",
         L"--disable-features=A,B --enable-features=C --some-switch"},
        {"--user-agent=\"Zeitmessung M\xC3\xBCller \xF0\x9F\x8F\x81\"",
         L"--user-agent=\"Zeitmessung M\u00FCller \U0001F3C1\""},
    };
    for (const auto& c : cases) {
        const auto options = environment_options(c.given);
        ASSERT_TRUE(options);
        EXPECT_EQ(arguments_of(options.get()), c.read) << c.given.value_or("(none)");
    }
}

TEST(EnvironmentOptions, EveryReadIsTheCallersOwnCopyFromTheTaskAllocator) {
    const auto options = environment_options("--lang=de");
    IMalloc* allocator = nullptr;
    ASSERT_EQ(::CoGetMalloc(1, &allocator), S_OK);
    for (const TextGetter get :
         {&ICoreWebView2EnvironmentOptions::get_AdditionalBrowserArguments,
          &ICoreWebView2EnvironmentOptions::get_TargetCompatibleBrowserVersion}) {
        LPWSTR first = nullptr;
        LPWSTR second = nullptr;
        ASSERT_EQ((options.get()->*get)(&first), S_OK);
        ASSERT_EQ((options.get()->*get)(&second), S_OK);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_NE(first, second);
        EXPECT_EQ(allocator->DidAlloc(first), 1);
        EXPECT_EQ(allocator->DidAlloc(second), 1);
        EXPECT_EQ(std::wstring(first), std::wstring(second));
        // The caller may change its copy; the object's value stays.
        const std::wstring value(second);
        first[0] = L'X';
        EXPECT_EQ(read(options.get(), get), value);
        ::CoTaskMemFree(first);
        ::CoTaskMemFree(second);
    }
    allocator->Release();
}

TEST(EnvironmentOptions, TheRestKeepTheSdksDefaults) {
    const auto options = environment_options(std::nullopt);
    EXPECT_EQ(read(options.get(), &ICoreWebView2EnvironmentOptions::get_Language), std::nullopt);
    const auto version =
        read(options.get(), &ICoreWebView2EnvironmentOptions::get_TargetCompatibleBrowserVersion);
    // Its value is the SDK's own, checked against the SDK's header by the Wine test of the
    // program; here only its form: four numbers.
    ASSERT_TRUE(version.has_value());
    int dots = 0;
    for (wchar_t c : *version) {
        if (c == L'.') ++dots;
        EXPECT_TRUE(c == L'.' || (c >= L'0' && c <= L'9')) << static_cast<int>(c);
    }
    EXPECT_EQ(dots, 3);
    BOOL single_sign_on = TRUE;
    EXPECT_EQ(options->get_AllowSingleSignOnUsingOSPrimaryAccount(&single_sign_on), S_OK);
    EXPECT_EQ(single_sign_on, FALSE);
}

TEST(EnvironmentOptions, SettersReplaceTheValueAndNullClearsIt) {
    const auto options = environment_options("--first");
    EXPECT_EQ(options->put_AdditionalBrowserArguments(L"--second --third"), S_OK);
    EXPECT_EQ(arguments_of(options.get()), L"--second --third");
    EXPECT_EQ(options->put_AdditionalBrowserArguments(nullptr), S_OK);
    EXPECT_EQ(arguments_of(options.get()), std::nullopt);
    EXPECT_EQ(options->put_Language(L"de-DE"), S_OK);
    EXPECT_EQ(read(options.get(), &ICoreWebView2EnvironmentOptions::get_Language), L"de-DE");
    EXPECT_EQ(options->put_TargetCompatibleBrowserVersion(L"120.0.0.0"), S_OK);
    EXPECT_EQ(
        read(options.get(), &ICoreWebView2EnvironmentOptions::get_TargetCompatibleBrowserVersion),
        L"120.0.0.0");
    EXPECT_EQ(options->put_AllowSingleSignOnUsingOSPrimaryAccount(TRUE), S_OK);
    BOOL single_sign_on = FALSE;
    options->get_AllowSingleSignOnUsingOSPrimaryAccount(&single_sign_on);
    EXPECT_EQ(single_sign_on, TRUE);
}

TEST(EnvironmentOptions, GettersRefuseANullPlaceForTheirAnswer) {
    const auto options = environment_options("--lang=de");
    EXPECT_EQ(options->get_AdditionalBrowserArguments(nullptr), E_POINTER);
    EXPECT_EQ(options->get_Language(nullptr), E_POINTER);
    EXPECT_EQ(options->get_TargetCompatibleBrowserVersion(nullptr), E_POINTER);
    EXPECT_EQ(options->get_AllowSingleSignOnUsingOSPrimaryAccount(nullptr), E_POINTER);
}

TEST(EnvironmentOptions, AnswerTheirOwnInterfaceAndIUnknownWithOneIdentity) {
    const auto options = environment_options(std::nullopt);
    void* unknown = nullptr;
    ASSERT_EQ(options->QueryInterface(IID_IUnknown, &unknown), S_OK);
    void* own = nullptr;
    ASSERT_EQ(options->QueryInterface(IID_ICoreWebView2EnvironmentOptions, &own), S_OK);
    EXPECT_EQ(unknown, own);
    EXPECT_EQ(own, static_cast<void*>(options.get()));
    // Each answer added a reference: the one the test holds and these two.
    EXPECT_EQ(options->AddRef(), 4u);
    EXPECT_EQ(options->Release(), 3u);
    static_cast<IUnknown*>(unknown)->Release();
    EXPECT_EQ(static_cast<IUnknown*>(own)->Release(), 1u);

    for (const IID* later :
         {&IID_ICoreWebView2EnvironmentOptions2, &IID_ICoreWebView2EnvironmentOptions3,
          &IID_ICoreWebView2EnvironmentOptions8, &IID_IDispatch}) {
        void* answer = reinterpret_cast<void*>(1);
        EXPECT_EQ(options->QueryInterface(*later, &answer), E_NOINTERFACE);
        EXPECT_EQ(answer, nullptr);
    }
    EXPECT_EQ(options->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
}

}  // namespace
}  // namespace zelvarion::webview::win32
