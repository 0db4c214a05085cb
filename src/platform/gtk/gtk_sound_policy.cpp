#include "platform/gtk/gtk_sound_policy.h"

namespace zelvarion::webview::gtk {
namespace {

using Allowed = std::function<bool(std::string_view)>;

// Only navigations are decided here; every other decision goes on to the next handler or
// the engine's default.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri == nullptr || !(*static_cast<Allowed*>(data))(uri)) return FALSE;
    WebKitWebsitePolicies* policies =
        webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
    webkit_policy_decision_use_with_policies(decision, policies);
    g_object_unref(policies);
    return TRUE;
}

}  // namespace

void install_sound_policy(WebKitWebView* view, std::function<bool(std::string_view url)> allowed) {
    g_signal_connect_data(
        view, "decide-policy", G_CALLBACK(on_decide_policy), new Allowed(std::move(allowed)),
        [](gpointer data, GClosure*) { delete static_cast<Allowed*>(data); },
        static_cast<GConnectFlags>(0));
}

}  // namespace zelvarion::webview::gtk
