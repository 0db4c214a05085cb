// Loaded by WebKit into every web process of the shell. It gives each frame the channel the
// shell's scripts post through, window.webkit.messageHandlers.ipc.postMessage(text), hands
// each posted text to the shell as a user message, takes each frame's window.print() to the
// shell, and runs the shell's scripts (answers and events) in the top document. A script message
// handler and the view's own script evaluation do the same, but the first value either carries
// makes WebKit start a JavaScript engine in the shell's own process to hold it (some 6 MB and 10 ms
// during start-up); user messages arrive on both sides as plain bytes.
#include <webkit2/webkit-web-extension.h>

#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/page_channel.h"

namespace {

using zelvarion::webview::gtk::GBytesPtr;
using zelvarion::webview::gtk::GObjectPtr;

WebKitWebExtension* this_module = nullptr;
// The script context of a page's top document, kept on the page as the shell's scripts run there.
constexpr const char* TOP_CONTEXT = "zelvarion-top-context";

// The page is looked up at each call: a frame's function may outlive its page.
WebKitWebPage* page_of(gpointer page_id) {
    return webkit_web_extension_get_page(this_module,
                                         static_cast<guint64>(GPOINTER_TO_SIZE(page_id)));
}

// Only texts are carried, as a script message handler's receiver only takes texts; anything
// else is dropped here instead of in the shell.
void post_text(GPtrArray* arguments, gpointer page_id) {
    if (arguments->len < 1) return;
    auto* text = static_cast<JSCValue*>(g_ptr_array_index(arguments, 0));
    if (!jsc_value_is_string(text)) return;
    WebKitWebPage* page = page_of(page_id);
    if (page == nullptr) return;
    // The message takes the new (floating) body; the body holds the bytes.
    const GBytesPtr bytes(jsc_value_to_string_as_bytes(text));
    GVariant* body = g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, bytes.get(), TRUE);
    webkit_web_page_send_message_to_view(
        page, webkit_user_message_new(zelvarion::webview::page_channel::MESSAGE_NAME, body),
        nullptr, nullptr, nullptr);
}

// WebKit runs a page's window.print() only once none of the document's loads is open: never,
// while the page reads an EventSource (measured with WebKitGTK 2.50: the request came when the
// feed was closed, or a pending fetch ended). The shell opens its dialog beside the running
// page anyway, so the request goes to it at once.
void ask_to_print(GPtrArray*, gpointer page_id) {
    WebKitWebPage* page = page_of(page_id);
    if (page == nullptr) return;
    webkit_web_page_send_message_to_view(
        page,
        webkit_user_message_new(zelvarion::webview::page_channel::PRINT_MESSAGE_NAME, nullptr),
        nullptr, nullptr, nullptr);
}

GObjectPtr<JSCValue> new_object_holding(JSCContext* context, const char* name,
                                        const GObjectPtr<JSCValue>& value) {
    GObjectPtr<JSCValue> object(jsc_value_new_object(context, nullptr, nullptr));
    jsc_value_object_set_property(object.get(), name, value.get());
    return object;
}

// Every new global object of a frame, before any of its scripts (the shell's injected script
// included) runs.
void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer) {
    const GObjectPtr<JSCContext> context(
        webkit_frame_get_js_context_for_script_world(frame, world));
    gpointer page_id = GSIZE_TO_POINTER(static_cast<gsize>(webkit_web_page_get_id(page)));
    const GObjectPtr<JSCValue> post(jsc_value_new_function_variadic(
        context.get(), "postMessage", G_CALLBACK(post_text), page_id, nullptr, G_TYPE_NONE));
    const GObjectPtr<JSCValue> print(jsc_value_new_function_variadic(
        context.get(), "print", G_CALLBACK(ask_to_print), page_id, nullptr, G_TYPE_NONE));
    jsc_context_set_value(context.get(), "print", print.get());
    const auto handler = new_object_holding(context.get(), "postMessage", post);
    const auto handlers = new_object_holding(context.get(), "ipc", handler);
    const auto namespace_object = new_object_holding(context.get(), "messageHandlers", handlers);
    jsc_context_set_value(context.get(), "webkit", namespace_object.get());
    if (webkit_frame_is_main_frame(frame)) {
        g_object_set_data_full(G_OBJECT(page), TOP_CONTEXT, g_object_ref(context.get()),
                               g_object_unref);
    }
}

// A script of the shell, run in the page's top document as the view's own evaluation would
// run it. Where the shell waits for it, the reply tells it the script ran (or threw: the page
// had its turn either way); the scripts nobody waits for, most of them, cost no reply.
gboolean on_shell_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
    namespace channel = zelvarion::webview::page_channel;
    const char* name = webkit_user_message_get_name(message);
    const bool awaited = g_strcmp0(name, channel::SCRIPT_MESSAGE_NAME) == 0;
    if (!awaited && g_strcmp0(name, channel::UNANSWERED_SCRIPT_MESSAGE_NAME) != 0) return FALSE;
    GVariant* body = webkit_user_message_get_parameters(message);
    if (body != nullptr && g_variant_is_of_type(body, G_VARIANT_TYPE_BYTESTRING)) {
        gsize size = 0;
        const auto* script = static_cast<const char*>(g_variant_get_fixed_array(body, &size, 1));
        auto* context = static_cast<JSCContext*>(g_object_get_data(G_OBJECT(page), TOP_CONTEXT));
        if (context != nullptr) {
            // What the script gives back is not wanted.
            const GObjectPtr<JSCValue> result(jsc_context_evaluate(
                context, script != nullptr ? script : "", static_cast<gssize>(size)));
            jsc_context_clear_exception(context);
        }
    }
    if (awaited) {
        webkit_user_message_send_reply(
            message, webkit_user_message_new(channel::SCRIPT_MESSAGE_NAME, nullptr));
    }
    return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "user-message-received", G_CALLBACK(on_shell_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    this_module = extension;
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(on_window_object_cleared), nullptr);
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
