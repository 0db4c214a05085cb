// The options the WebView2 environment is made with: a COM object of the program's own, since
// the SDK's ready-made one is built on WRL, which mingw-w64 does not have.
#pragma once

#include <windows.h>
#include <WebView2.h>

#include <optional>
#include <string>

#include "platform/webview2/com_handler.h"

namespace zelvarion::webview::win32 {

// Options whose AdditionalBrowserArguments are browser_arguments (UTF-8) as given, or none; the
// rest keep the SDK's defaults: no language, the runtime version the SDK was made for as the
// TargetCompatibleBrowserVersion, no single sign-on. Only ICoreWebView2EnvironmentOptions is
// answered; the runtime takes the defaults of the later options interfaces from an object
// without them.
ComReference<ICoreWebView2EnvironmentOptions> environment_options(
    const std::optional<std::string>& browser_arguments);

}  // namespace zelvarion::webview::win32
