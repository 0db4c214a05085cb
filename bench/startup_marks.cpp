// Marks the steps of a start, for bench/startup_phases.py: preloaded (LD_PRELOAD) into the shell
// and into the bare engine alike, it stands in front of the toolkit and engine functions both
// call on their way to the first paint, and appends "<pid> <process> <step> <ns>" to the file
// named by ZELVARION_BENCH_MARKS, the time on CLOCK_MONOTONIC (the bench's own clock). Neither
// program knows about it, so neither carries code for being measured. The engine's child
// processes inherit the preload and mark when their main begins.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

int marks_file = -1;
char process_name[64] = "?";

void mark(const char* step) {
    if (marks_file < 0) return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    char line[160];
    const int length = std::snprintf(line, sizeof line, "%d %s %s %lld\n", getpid(), process_name,
                                     step, now.tv_sec * 1'000'000'000LL + now.tv_nsec);
    // Not write(): this file stands in front of it.
    if (length > 0) syscall(SYS_write, marks_file, line, static_cast<size_t>(length));
}

template <typename Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

using Main = int (*)(int, char**, char**);
Main program_main = nullptr;

int marked_main(int argc, char** argv, char** envp) {
    mark("main");
    return program_main(argc, argv, envp);
}

// The view's own signals, heard after the program's handlers.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    if (event == WEBKIT_LOAD_COMMITTED) mark("load-committed");
    if (event == WEBKIT_LOAD_FINISHED) mark("load-finished");
}

gboolean on_draw(GtkWidget*, cairo_t*, gpointer) {
    // The first few are enough to find the first after the page's commit.
    static int drawn = 0;
    if (drawn++ < 20) mark("view-drawn");
    return FALSE;
}

gboolean on_map(GtkWidget*, GdkEvent*, gpointer) {
    mark("window-mapped");
    return FALSE;
}

struct SchemeHandler {
    WebKitURISchemeRequestCallback callback;
    gpointer data;
};

void marked_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    const auto* handler = static_cast<SchemeHandler*>(data);
    mark("scheme-request");
    handler->callback(request, handler->data);
    mark("scheme-answered");
}

// Only a toplevel's showing is a step of the start.
void show_marked(void (*show)(GtkWidget*), GtkWidget* widget) {
    const bool window = GTK_IS_WINDOW(widget);
    if (window) mark("window-show");
    show(widget);
    if (window) mark("window-shown");
}

}  // namespace

extern "C" {

int __libc_start_main(Main main, int argc, char** argv, void (*init)(), void (*fini)(),
                      void (*rtld_fini)(), void* stack_end) {
    if (const char* path = std::getenv("ZELVARION_BENCH_MARKS"); path != nullptr)
        marks_file = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (argc > 0) {
        const char* slash = std::strrchr(argv[0], '/');
        std::snprintf(process_name, sizeof process_name, "%s", slash ? slash + 1 : argv[0]);
    }
    program_main = main;
    using Start = int (*)(Main, int, char**, void (*)(), void (*)(), void (*)(), void*);
    return next<Start>("__libc_start_main")(marked_main, argc, argv, init, fini, rtld_fini,
                                            stack_end);
}

ssize_t write(int descriptor, const void* bytes, size_t count) {
    static const auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
    if (descriptor == STDOUT_FILENO) mark("console-line");
    return real(descriptor, bytes, count);
}

int connect(int socket, const sockaddr* address, socklen_t length) {
    static const auto real = next<int (*)(int, const sockaddr*, socklen_t)>("connect");
    const bool probe = address != nullptr && address->sa_family == AF_INET &&
                       ntohs(reinterpret_cast<const sockaddr_in*>(address)->sin_port) == 8787;
    if (probe) mark("probe");
    return real(socket, address, length);
}

void gtk_init(int* argc, char*** argv) {
    mark("toolkit-init");
    next<void (*)(int*, char***)>("gtk_init")(argc, argv);
    mark("toolkit-ready");
}

gboolean gtk_init_with_args(int* argc, char*** argv, const char* summary,
                            const GOptionEntry* entries, const char* domain, GError** error) {
    mark("toolkit-init");
    const gboolean done =
        next<gboolean (*)(int*, char***, const char*, const GOptionEntry*, const char*, GError**)>(
            "gtk_init_with_args")(argc, argv, summary, entries, domain, error);
    mark("toolkit-ready");
    return done;
}

WebKitWebContext* webkit_web_context_get_default() {
    static bool first = true;
    if (first) mark("web-context");
    auto* context = next<WebKitWebContext* (*)()>("webkit_web_context_get_default")();
    if (first) mark("web-context-ready");
    first = false;
    return context;
}

WebKitWebContext* webkit_web_context_new_with_website_data_manager(
    WebKitWebsiteDataManager* manager) {
    mark("web-context");
    auto* context = next<WebKitWebContext* (*)(WebKitWebsiteDataManager*)>(
        "webkit_web_context_new_with_website_data_manager")(manager);
    mark("web-context-ready");
    return context;
}

void webkit_web_context_register_uri_scheme(WebKitWebContext* context, const gchar* scheme,
                                            WebKitURISchemeRequestCallback callback, gpointer data,
                                            GDestroyNotify destroy) {
    // Lives as long as the program: a scheme is registered once.
    auto* handler = new SchemeHandler{callback, data};
    next<void (*)(WebKitWebContext*, const gchar*, WebKitURISchemeRequestCallback, gpointer,
                  GDestroyNotify)>("webkit_web_context_register_uri_scheme")(
        context, scheme, marked_scheme_request, handler, destroy);
}

WebKitUserContentManager* webkit_user_content_manager_new() {
    mark("view-setup");
    return next<WebKitUserContentManager* (*)()>("webkit_user_content_manager_new")();
}

GtkWidget* gtk_window_new(GtkWindowType type) {
    static bool first = true;
    if (first) mark("window");
    GtkWidget* window = next<GtkWidget* (*)(GtkWindowType)>("gtk_window_new")(type);
    if (first) g_signal_connect_after(window, "map-event", G_CALLBACK(on_map), nullptr);
    first = false;
    return window;
}

void webkit_web_view_load_uri(WebKitWebView* view, const gchar* uri) {
    static bool first = true;
    if (first) {
        first = false;
        mark("load-uri");
        g_signal_connect_after(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
        g_signal_connect_after(view, "draw", G_CALLBACK(on_draw), nullptr);
    }
    next<void (*)(WebKitWebView*, const gchar*)>("webkit_web_view_load_uri")(view, uri);
}

void gtk_widget_show(GtkWidget* widget) {
    static const auto real = next<void (*)(GtkWidget*)>("gtk_widget_show");
    show_marked(real, widget);
}

void gtk_widget_show_all(GtkWidget* widget) {
    static const auto real = next<void (*)(GtkWidget*)>("gtk_widget_show_all");
    show_marked(real, widget);
}

void gtk_main() {
    mark("main-loop");
    next<void (*)()>("gtk_main")();
}

}  // extern "C"
