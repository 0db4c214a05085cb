// The web engine alone, as the yardstick for the shell: one maximized GTK window with a
// WebKitGTK view, pages served from a folder under a custom scheme, and a script message
// handler that answers with an evaluated script. It does the least a program must do for each
// of the bench's requests, so the shell's figures can be read against the engine's limit.
//
// Usage: bare_engine <page folder> [first page, default index.html]
// Messages the page posts to the "ipc" handler:
//   "call:<id>"            answered with __bench.answer(<id>, "2.2.0")
//   "emit:<json>"          the JSON delivered back with __bench.event(<json>)
//   "report:<text>"        the text written to standard output as one line
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace {

constexpr const char* SCHEME = "bench";

struct Engine {
    std::string folder;
    WebKitWebView* view = nullptr;
};

void serve(WebKitURISchemeRequest* request, gpointer data) {
    const auto* engine = static_cast<Engine*>(data);
    const std::string path = webkit_uri_scheme_request_get_path(request);
    gchar* body = nullptr;
    gsize length = 0;
    if (path.find("..") != std::string::npos ||
        !g_file_get_contents((engine->folder + path).c_str(), &body, &length, nullptr)) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    GInputStream* stream =
        g_memory_input_stream_new_from_data(body, static_cast<gssize>(length), g_free);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(length), "text/html");
    g_object_unref(stream);
}

void evaluate(Engine* engine, const std::string& script) {
    webkit_web_view_evaluate_javascript(engine->view, script.data(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* engine = static_cast<Engine*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    gchar* text = jsc_value_to_string(value);
    const std::string_view message = text;
    if (message.starts_with("call:")) {
        evaluate(engine, "__bench.answer(" + std::string(message.substr(5)) + ", \"2.2.0\")");
    } else if (message.starts_with("emit:")) {
        std::string script = "__bench.event(";
        script.append(message.substr(5));
        script += ")";
        evaluate(engine, script);
    } else if (message.starts_with("report:")) {
        std::fwrite(message.data() + 7, 1, message.size() - 7, stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    g_free(text);
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bare_engine <page folder> [first page, or an address]\n");
        return 2;
    }
    Engine engine;
    engine.folder = argv[1];
    // A first page given with its scheme is loaded as it is (the timing page, directly).
    const std::string page = argc > 2 ? argv[2] : "index.html";
    const std::string first =
        page.find("://") != std::string::npos ? page : std::string(SCHEME) + "://localhost/" + page;

    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, SCHEME, serve, &engine, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, SCHEME);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, SCHEME);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-received::ipc", G_CALLBACK(on_message), &engine);
    webkit_user_content_manager_register_script_message_handler(content, "ipc");
    engine.view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(content));

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Bare engine");
    gtk_window_set_default_size(GTK_WINDOW(window), 1024, 768);
    gtk_window_maximize(GTK_WINDOW(window));
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(engine.view));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(engine.view, first.c_str());
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
