#include "platform/gtk/gtk_sound_policy.h"

#include "platform/gtk/gobject_ptr.h"

namespace zelvarion::webview::gtk {
namespace {

using Allowed = std::function<bool(std::string_view)>;

// The view's rule, kept on the view for every handler of its decisions.
constexpr const char* RULE = "zelvarion-autoplay-pages";

bool leads_to_autoplay_page(WebKitWebView* view, WebKitPolicyDecision* decision) {
    const auto* allowed = static_cast<const Allowed*>(g_object_get_data(G_OBJECT(view), RULE));
    if (allowed == nullptr) return false;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    return uri != nullptr && (*allowed)(uri);
}

void use_with_autoplay(WebKitPolicyDecision* decision) {
    const GObjectPtr<WebKitWebsitePolicies> policies(
        webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr));
    webkit_policy_decision_use_with_policies(decision, policies.get());
}

// Only navigations to autoplay pages are decided here; every other decision goes on to the
// next handler or the engine's default.
gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION ||
        !leads_to_autoplay_page(view, decision)) {
        return FALSE;
    }
    use_with_autoplay(decision);
    return TRUE;
}

}  // namespace

void install_sound_policy(WebKitWebView* view, std::function<bool(std::string_view url)> allowed) {
    g_object_set_data_full(G_OBJECT(view), RULE, new Allowed(std::move(allowed)),
                           [](gpointer data) { delete static_cast<Allowed*>(data); });
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
}

void accept_navigation(WebKitWebView* view, WebKitPolicyDecision* decision) {
    if (leads_to_autoplay_page(view, decision)) {
        use_with_autoplay(decision);
    } else {
        webkit_policy_decision_use(decision);
    }
}

}  // namespace zelvarion::webview::gtk
