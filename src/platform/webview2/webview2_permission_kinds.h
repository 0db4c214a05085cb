// The permission kinds of Local Network Access, as the WebView2 SDK this program is built with
// (1.0.4402.50) names them: COREWEBVIEW2_PERMISSION_KIND_LOCAL_NETWORK (a device of the local
// network, such as a printer) and COREWEBVIEW2_PERMISSION_KIND_LOOPBACK_NETWORK (a service on
// this computer, such as localhost), after COREWEBVIEW2_PERMISSION_KIND_PERSISTENT_STORAGE
// (13). Microsoft's WebView2 reference ("Release notes for Microsoft Edge WebView2 SDK
// 1.0.4402.50", the COREWEBVIEW2_PERMISSION_KIND enumeration of its WebView2.idl, "WebView2
// browser flags"): the kinds come with runtime 159, and the runtime checks Local Network Access
// only where the app passes --enable-features=msWebViewAllowLocalNetworkAccessChecks (off by
// default, a flag "applicable until the APIs are fully onboarded"). Older runtimes do not know
// the kinds, and the reference does not say how they answer a state stored for one
// (store_loopback_grant bounds the wait). The tests and the stand-in's driver give them by these
// values.
#pragma once

#include <WebView2.h>

namespace zelvarion::webview::win32 {

static_assert(COREWEBVIEW2_PERMISSION_KIND_LOCAL_NETWORK == 14);
static_assert(COREWEBVIEW2_PERMISSION_KIND_LOOPBACK_NETWORK == 15);

}  // namespace zelvarion::webview::win32
