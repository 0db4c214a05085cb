// A web view's profile, asked of the runtime in the forms it may offer.
#include "platform/webview2/webview2_profile.h"

namespace zelvarion::webview::win32 {

ComReference<ICoreWebView2Profile> profile_of(ICoreWebView2* view) {
    ICoreWebView2_13* thirteenth = nullptr;
    if (FAILED(view->QueryInterface(IID_ICoreWebView2_13, reinterpret_cast<void**>(&thirteenth)))) {
        return {};
    }
    ComReference<ICoreWebView2_13> held(thirteenth);
    ICoreWebView2Profile* profile = nullptr;
    if (FAILED(held->get_Profile(&profile))) return {};
    return ComReference<ICoreWebView2Profile>(profile);
}

ComReference<ICoreWebView2Profile4> permission_profile_of(ICoreWebView2* view) {
    ComReference<ICoreWebView2Profile> profile = profile_of(view);
    ICoreWebView2Profile4* fourth = nullptr;
    if (!profile || FAILED(profile->QueryInterface(IID_ICoreWebView2Profile4,
                                                   reinterpret_cast<void**>(&fourth)))) {
        return {};
    }
    return ComReference<ICoreWebView2Profile4>(fourth);
}

}  // namespace zelvarion::webview::win32
