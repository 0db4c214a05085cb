// The permission kinds of Local Network Access, which the SDK this program is built with
// (1.0.4314) does not name yet: the prerelease SDK 1.0.4392 added them to
// COREWEBVIEW2_PERMISSION_KIND, after COREWEBVIEW2_PERMISSION_KIND_PERSISTENT_STORAGE (13), as
// COREWEBVIEW2_PERMISSION_KIND_LOCAL_NETWORK (a device of the local network, such as a printer)
// and COREWEBVIEW2_PERMISSION_KIND_LOOPBACK_NETWORK (a service on this computer, such as
// localhost): Microsoft's WebView2 reference, "Release notes for Microsoft Edge WebView2
// Prerelease SDK 1.0.4392" and the COREWEBVIEW2_PERMISSION_KIND enumeration of that SDK's
// WebView2.idl. Runtimes 145 to 158 raise them only where the browser arguments turn the check
// on; Microsoft has said it will be on by default. The only place in the program that names
// their values.
#pragma once

#include <WebView2.h>

namespace zelvarion::webview::win32 {

inline constexpr auto PERMISSION_KIND_LOCAL_NETWORK = static_cast<COREWEBVIEW2_PERMISSION_KIND>(14);
inline constexpr auto PERMISSION_KIND_LOOPBACK_NETWORK =
    static_cast<COREWEBVIEW2_PERMISSION_KIND>(15);

}  // namespace zelvarion::webview::win32
