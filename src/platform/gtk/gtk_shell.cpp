#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <type_traits>

#include "platform/app_response.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/gtk_browser_input.h"
#include "platform/gtk/gtk_downloads.h"
#include "platform/gtk/gtk_event_loop.h"
#include "platform/gtk/gtk_file_drop.h"
#include "platform/gtk/gtk_print.h"
#include "platform/gtk/gtk_sound_policy.h"
#include "platform/gtk/gtk_window_operations.h"
#include "platform/gtk/gtk_window_setup.h"
#include "platform/gtk/page_channel.h"
#include "platform/notice.h"
#include "platform/os.h"
#include "platform/webview.h"
#include "platform/window_table.h"
#include "platform/window_theme.h"
#include "programs/program_search.h"

namespace zelvarion::webview {
namespace {

class GtkShell;

struct ShellWindow {
    GtkShell* shell = nullptr;
    WindowId id = 0;
    std::string label;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    gtk::WindowExtras extras;
};

class GtkShell final : public Shell {
  public:
    GtkShell(ShellSettings settings, ShellClient& client);
    ~GtkShell() override {
        if (icon_source_ != 0) g_source_remove(icon_source_);
    }

    std::expected<void, std::string> set_up();

    std::expected<WindowHandle, std::string> create_window(const config::WindowRecord& record,
                                                           const std::string& first_url) override;
    std::optional<WindowHandle> find_window(std::string_view label) override {
        return windows_.handle(label, loop_);
    }
    std::vector<std::string> window_labels() override { return windows_.labels(); }
    std::optional<std::string> window_url(WindowId id) override;
    std::optional<std::string> window_label(WindowId id) override { return windows_.label_of(id); }
    std::expected<WindowAnswer, std::string> manage_window(
        WindowId id, const WindowOperation& operation) override;
    void show_notice(WindowId owner, const std::string& title, const std::string& message,
                     const std::optional<std::string>& button, const NoticeLook& look) override;
    void set_notice_message(const std::string& message) override { notice_.set_message(message); }
    void close_notice() override { notice_.close(); }
    void run() override;
    std::shared_ptr<EventLoop> loop() override { return loop_; }

    WindowHandle handle_of(const ShellWindow& window) const {
        return WindowHandle(loop_, window.id, window.label);
    }
    void emit(ShellWindow& window, WindowEvent& event) {
        client_.on_window_event(handle_of(window), event);
    }
    void page_message(ShellWindow& window, PostedText text) {
        client_.on_page_message(handle_of(window), std::move(text));
    }
    void page_committed(ShellWindow& window, std::string_view url) {
        client_.on_page_committed(handle_of(window), url);
    }
    bool load_failed(ShellWindow& window, std::string_view url, const LoadFailure& failure) {
        return client_.on_load_failed(handle_of(window), url, failure);
    }
    void web_process_ended(ShellWindow& window, WebProcessEnd why) {
        client_.on_web_process_ended(handle_of(window), why);
    }
    void new_window_requested(ShellWindow& window, std::string_view url, bool user_gesture) {
        client_.on_new_window_requested(handle_of(window), url, user_gesture);
    }
    void page_loaded();
    bool browser_input(WindowId id, const BrowserInput& input);
    void print(WindowId id, PrintAsker asker);
    void set_default_icon();
    void forget(WindowId id);
    void theme_changed();
    void serve(WebKitURISchemeRequest* request);

  private:
    void carry_out(WindowId id, WindowRequest request);

    ShellSettings settings_;
    ShellClient& client_;
    std::shared_ptr<gtk::GtkEventLoop> loop_;
    WebKitWebContext* context_ = nullptr;
    WindowTable<ShellWindow> windows_{gtk_main_quit};
    bool module_channel_ = false;  // pages post through the web process module
    bool system_dark_ = false;     // as last seen, to tell which windows' theme changed
    bool icon_set_ = false;
    guint icon_source_ = 0;
    Notice notice_{loop_, settings_.notice_close_button};
};

GtkShell::GtkShell(ShellSettings settings, ShellClient& client)
    : settings_(std::move(settings)),
      client_(client),
      loop_(std::make_shared<gtk::GtkEventLoop>(
          [this](WindowId id, WindowRequest request) { carry_out(id, std::move(request)); },
          settings_.join_scripts)) {}

void serve_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    static_cast<GtkShell*>(data)->serve(request);
}

void GtkShell::serve(WebKitURISchemeRequest* request) {
    AppResponse answer = app_response(settings_.pages, webkit_uri_scheme_request_get_uri(request));
    const gtk::GBytesPtr bytes(g_bytes_new(answer.body.data(), answer.body.size()));
    const gtk::GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    const gtk::GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(answer.body.size())));
    webkit_uri_scheme_response_set_status(response.get(), answer.status, answer.reason.c_str());
    webkit_uri_scheme_response_set_content_type(response.get(), answer.media_type.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

WindowEvent event_of(WindowEventKind kind) {
    WindowEvent event{};
    event.kind = kind;
    return event;
}

void on_theme_setting(GObject*, GParamSpec*, gpointer data) {
    static_cast<GtkShell*>(data)->theme_changed();
}

void GtkShell::theme_changed() {
    const bool was_dark = system_dark_;
    system_dark_ = gtk::system_prefers_dark();
    for (ShellWindow& window : windows_.windows()) {
        const auto heard = theme_change_heard(window.extras.theme, was_dark, system_dark_);
        if (!heard) continue;
        WindowEvent event = event_of(WindowEventKind::ThemeChanged);
        event.dark = *heard == ThemeName::Dark;
        emit(window, event);
    }
}

std::expected<void, std::string> GtkShell::set_up() {
    const std::string data_dir =
        std::string(g_get_user_data_dir()) + "/" + settings_.data_folder_name;
    const std::string cache_dir =
        std::string(g_get_user_cache_dir()) + "/" + settings_.data_folder_name;
    const gtk::GObjectPtr<WebKitWebsiteDataManager> data(
        webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                        "base-cache-directory", cache_dir.c_str(), nullptr));
    context_ = webkit_web_context_new_with_website_data_manager(data.get());
    if (context_ == nullptr)
        return std::unexpected(std::string("the web view context cannot be created"));

    // The module beside the real program carries the pages' texts; without it (a copy of the
    // binary alone) a script message handler does, at the cost of a script engine in this
    // process.
    // Never the current folder: WebKit would load whatever modules lie there.
    if (const std::string program = program_folder(os::executable_path(), std::nullopt);
        !program.empty()) {
        const std::string folder = join_path(program, page_channel::MODULE_FOLDER);
        if (os::path_exists(join_path(folder, page_channel::MODULE_FILE))) {
            webkit_web_context_set_web_extensions_directory(context_, folder.c_str());
            module_channel_ = true;
        }
    }

    webkit_web_context_register_uri_scheme(context_, settings_.app_scheme.c_str(),
                                           serve_scheme_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, settings_.app_scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security,
                                                                settings_.app_scheme.c_str());

    gtk::take_downloads(context_,
                        [this](WebKitWebView* view, const downloads::DownloadOutcome& outcome) {
                            for (const ShellWindow& window : windows_.windows()) {
                                if (window.view == view)
                                    client_.on_download_ended(handle_of(window), outcome);
                            }
                        });

    GtkSettings* toolkit_settings = gtk_settings_get_default();
    system_dark_ = gtk::system_prefers_dark();
    g_signal_connect(toolkit_settings, "notify::gtk-theme-name", G_CALLBACK(on_theme_setting),
                     this);
    g_signal_connect(toolkit_settings, "notify::gtk-application-prefer-dark-theme",
                     G_CALLBACK(on_theme_setting), this);
    return {};
}

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    auto* window = static_cast<ShellWindow*>(data);
    bool prevent = false;
    WindowEvent event = event_of(WindowEventKind::CloseRequested);
    event.prevent_close = &prevent;
    window->shell->emit(*window, event);
    return prevent ? TRUE : FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
    auto* window = static_cast<ShellWindow*>(data);
    WindowEvent event = event_of(WindowEventKind::Destroyed);
    window->shell->emit(*window, event);
    window->shell->forget(window->id);
}

gboolean on_configure(GtkWidget* widget, GdkEventConfigure* configure, gpointer data) {
    auto* window = static_cast<ShellWindow*>(data);
    const int scale = gtk_widget_get_scale_factor(widget);
    WindowEvent resized = event_of(WindowEventKind::Resized);
    resized.width = configure->width * scale;
    resized.height = configure->height * scale;
    window->shell->emit(*window, resized);
    WindowEvent moved = event_of(WindowEventKind::Moved);
    moved.x = configure->x * scale;
    moved.y = configure->y * scale;
    window->shell->emit(*window, moved);
    return FALSE;
}

void on_scale_factor(GtkWidget* widget, GParamSpec*, gpointer data) {
    auto* window = static_cast<ShellWindow*>(data);
    const int scale = gtk_widget_get_scale_factor(widget);
    WindowEvent event = event_of(WindowEventKind::ScaleChanged);
    event.scale = scale;
    int width = 0;
    int height = 0;
    gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
    event.width = std::int64_t{width} * scale;
    event.height = std::int64_t{height} * scale;
    window->shell->emit(*window, event);
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
    auto* window = static_cast<ShellWindow*>(data);
    WindowEvent event = event_of(WindowEventKind::Focused);
    window->shell->emit(*window, event);
    return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
    auto* window = static_cast<ShellWindow*>(data);
    WindowEvent event = event_of(WindowEventKind::Blurred);
    window->shell->emit(*window, event);
    return FALSE;
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* window = static_cast<ShellWindow*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    // As bytes, so a NUL inside the text does not end it; the buffer is handed on as it is.
    gsize size = 0;
    auto* bytes =
        static_cast<char*>(g_bytes_unref_to_data(jsc_value_to_string_as_bytes(value), &size));
    window->shell->page_message(*window, PostedText(bytes, size, bytes, g_free));
}

// A text or a print request from the web process module; a text's own bytes are handed on
// without a copy.
gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
    auto* window = static_cast<ShellWindow*>(data);
    const std::string_view name = webkit_user_message_get_name(message);
    if (name == page_channel::PRINT_MESSAGE_NAME) {
        window->shell->print(window->id, PrintAsker::Page);
        return TRUE;
    }
    if (name != page_channel::MESSAGE_NAME) return FALSE;
    GVariant* body = webkit_user_message_get_parameters(message);
    if (body == nullptr || !g_variant_is_of_type(body, G_VARIANT_TYPE_BYTESTRING)) return TRUE;
    gsize size = 0;
    const auto* bytes = static_cast<const char*>(g_variant_get_fixed_array(body, &size, 1));
    window->shell->page_message(
        *window, PostedText(bytes, size, g_variant_ref(body),
                            [](void* held) { g_variant_unref(static_cast<GVariant*>(held)); }));
    return TRUE;
}

// The window icon waits until a first page has loaded: decoding it, and the X server and the
// window manager taking in its 256 × 256 image as the window maps, would put some 30 ms before
// the first paint.
void GtkShell::page_loaded() {
    if (icon_set_ || icon_source_ != 0) return;
    icon_source_ = g_idle_add_full(
        G_PRIORITY_LOW,
        [](gpointer data) {
            auto* shell = static_cast<GtkShell*>(data);
            shell->icon_source_ = 0;
            shell->set_default_icon();
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
}

void GtkShell::set_default_icon() {
    if (icon_set_) return;
    icon_set_ = true;
    if (settings_.default_icon_png.empty()) return;
    const gtk::GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
    if (gdk_pixbuf_loader_write(loader.get(), settings_.default_icon_png.data(),
                                settings_.default_icon_png.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader.get(), nullptr)) {
        GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader.get());
        gtk_window_set_default_icon(icon);
        // GTK gives the default only to windows realized after it; those open now get it as
        // their own, unless a page gave them one.
        for (const ShellWindow& window : windows_.windows()) {
            if (gtk_window_get_icon(GTK_WINDOW(window.window)) == nullptr)
                gtk_window_set_icon(GTK_WINDOW(window.window), icon);
        }
    }
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent load_event, gpointer data) {
    auto* window = static_cast<ShellWindow*>(data);
    if (load_event == WEBKIT_LOAD_FINISHED) window->shell->page_loaded();
    if (load_event != WEBKIT_LOAD_COMMITTED) return;
    const char* uri = webkit_web_view_get_uri(view);
    window->shell->page_committed(*window, uri == nullptr ? "" : uri);
}

LoadFailure::Kind failure_kind(const GError* error) {
    if (error == nullptr) return LoadFailure::Kind::NotReached;
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) {
        return LoadFailure::Kind::Cancelled;
    }
    if (error->domain == WEBKIT_POLICY_ERROR || error->domain == WEBKIT_DOWNLOAD_ERROR ||
        error->domain == WEBKIT_PLUGIN_ERROR) {
        return LoadFailure::Kind::Interrupted;
    }
    return LoadFailure::Kind::NotReached;
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError* error,
                        gpointer data) {
    auto* window = static_cast<ShellWindow*>(data);
    const LoadFailure failure{failure_kind(error), error != nullptr ? error->message : ""};
    return window->shell->load_failed(*window, failing_uri == nullptr ? "" : failing_uri, failure)
               ? TRUE
               : FALSE;
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
    auto* window = static_cast<ShellWindow*>(data);
    const WebProcessEnd why =
        reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? WebProcessEnd::OutOfMemory
        : reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API   ? WebProcessEnd::EndedByShell
                                                           : WebProcessEnd::Crashed;
    window->shell->web_process_ended(*window, why);
}

bool GtkShell::browser_input(WindowId id, const BrowserInput& input) {
    ShellWindow* found = windows_.find(id);
    if (found == nullptr) return false;
    ShellWindow& window = *found;
    const auto action = client_.on_browser_input(handle_of(window), input);
    if (!action) return false;
    switch (action->kind) {
        case BrowserAction::Kind::SetZoom:
            webkit_web_view_set_zoom_level(window.view, action->zoom);
            break;
        case BrowserAction::Kind::Reload:
            webkit_web_view_reload(window.view);
            break;
        case BrowserAction::Kind::Print:
            print(id, PrintAsker::User);
            break;
    }
    return true;
}

// The page's events go through the loop like every other script, after what is queued.
void GtkShell::print(WindowId id, PrintAsker asker) {
    const ShellWindow* found = windows_.find(id);
    if (found == nullptr) return;
    gtk::print_page(
        found->view, asker, [loop = loop_, id](std::string script, std::function<void(bool)> then) {
            loop->request(
                id, {WindowRequest::Kind::EvaluateScript, std::move(script), std::move(then)});
        });
}

// window.print(): the window's own dialog, which leaves the page running, instead of WebKit's,
// which holds the page until it closes and tells it nothing. The web process module brings a
// page's request at once; WebKit's own comes where the module is missing.
gboolean on_print(WebKitWebView*, WebKitPrintOperation*, gpointer data) {
    auto* window = static_cast<ShellWindow*>(data);
    window->shell->print(window->id, PrintAsker::Page);
    return TRUE;
}

// Pages never open windows of their own; the bridge is the only way to make one. The request
// goes to the core with the engine's word on whether the user started it.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    auto* window = static_cast<ShellWindow*>(data);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    window->shell->new_window_requested(*window, uri == nullptr ? "" : uri,
                                        webkit_navigation_action_is_user_gesture(action) != FALSE);
    return nullptr;
}

std::expected<WindowHandle, std::string> GtkShell::create_window(const config::WindowRecord& record,
                                                                 const std::string& first_url) {
    if (auto refusal = windows_.label_refusal(record.label)) return std::unexpected(*refusal);
    auto window = std::make_unique<ShellWindow>();
    window->shell = this;
    window->id = windows_.new_id();
    window->label = record.label;
    ShellWindow* raw = window.get();

    const gtk::GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
    // GTK 3 keeps one dark preference per process; a window with a theme of its own at least
    // has the page's default colours and controls drawn in it.
    if (record.theme != config::Theme::follow_system) {
        const gtk::Owned<WebKitUserStyleSheet, webkit_user_style_sheet_unref> scheme(
            webkit_user_style_sheet_new(record.theme == config::Theme::dark
                                            ? ":root { color-scheme: dark }"
                                            : ":root { color-scheme: light }",
                                        WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                        WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr));
        webkit_user_content_manager_add_style_sheet(content.get(), scheme.get());
    }
    if (!module_channel_) {
        g_signal_connect(content.get(), "script-message-received::ipc",
                         G_CALLBACK(on_script_message), raw);
        webkit_user_content_manager_register_script_message_handler(content.get(), "ipc");
    }
    gtk::add_link_watch(content.get(), settings_.link_watch_script);
    {
        const std::string script = client_.injected_script(handle_of(*raw), record);
        const gtk::Owned<WebKitUserScript, webkit_user_script_unref> user_script(
            webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
        webkit_user_content_manager_add_script(content.get(), user_script.get());
    }

    const gtk::GObjectPtr<WebKitSettings> view_settings(webkit_settings_new());
    gtk::apply_view_settings(view_settings.get(), record);
    raw->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                             "user-content-manager", content.get(), "settings",
                                             view_settings.get(), nullptr));
    g_signal_connect(raw->view, "create", G_CALLBACK(on_create), raw);
    gtk::follow_links_as_downloads_first(raw->view);
    if (module_channel_) {
        g_signal_connect(raw->view, "user-message-received", G_CALLBACK(on_user_message), raw);
    }
    gtk::track_button_presses(raw->view, raw->extras);
    // Module Window's print is the page's request, held back like its window.print().
    raw->extras.print = [this, id = raw->id] { print(id, PrintAsker::Page); };
    g_signal_connect(raw->view, "print", G_CALLBACK(on_print), raw);
    gtk::install_browser_input(raw->view, [this, id = raw->id](const BrowserInput& input) {
        return browser_input(id, input);
    });
    if (settings_.autoplay.includes) {
        gtk::install_sound_policy(raw->view, settings_.autoplay.includes);
    }
    g_signal_connect(raw->view, "load-changed", G_CALLBACK(on_load_changed), raw);
    g_signal_connect(raw->view, "load-failed", G_CALLBACK(on_load_failed), raw);
    g_signal_connect(raw->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                     raw);
    if (record.file_drop_enabled) {
        gtk::install_file_drop_handler(
            GTK_WIDGET(raw->view),
            [this, id = raw->id](gtk::FileDragStep step, std::vector<std::string> paths) {
                ShellWindow* found = windows_.find(id);
                if (found == nullptr) return;
                WindowEvent event = event_of(
                    step == gtk::FileDragStep::Dropped   ? WindowEventKind::FileDropped
                    : step == gtk::FileDragStep::Hovered ? WindowEventKind::FileDropHovered
                                                         : WindowEventKind::FileDropCancelled);
                event.paths = std::move(paths);
                emit(*found, event);
            });
    }

    raw->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_container_add(GTK_CONTAINER(raw->window), GTK_WIDGET(raw->view));
    gtk::apply_window_record(GTK_WINDOW(raw->window), raw->view, raw->extras, record);
    g_signal_connect(raw->window, "delete-event", G_CALLBACK(on_delete_event), raw);
    g_signal_connect(raw->window, "destroy", G_CALLBACK(on_destroy), raw);
    g_signal_connect(raw->window, "configure-event", G_CALLBACK(on_configure), raw);
    g_signal_connect(raw->window, "focus-in-event", G_CALLBACK(on_focus_in), raw);
    g_signal_connect(raw->window, "notify::scale-factor", G_CALLBACK(on_scale_factor), raw);
    g_signal_connect(raw->window, "focus-out-event", G_CALLBACK(on_focus_out), raw);

    webkit_web_view_load_uri(raw->view, first_url.c_str());
    gtk_widget_show(GTK_WIDGET(raw->view));
    if (record.visible) gtk_widget_show(raw->window);

    WindowHandle handle = handle_of(*raw);
    windows_.add(std::move(window));
    return handle;
}

std::optional<std::string> GtkShell::window_url(WindowId id) {
    const ShellWindow* window = windows_.find(id);
    if (window == nullptr) return std::nullopt;
    const char* uri = webkit_web_view_get_uri(window->view);
    return uri == nullptr ? std::string() : std::string(uri);
}

void GtkShell::forget(WindowId id) {
    // The window's own signal handlers still hold the pointer while destroy runs.
    std::unique_ptr<ShellWindow> gone = windows_.forget(id);
    if (!gone) return;
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer p) -> gboolean {
            delete static_cast<ShellWindow*>(p);
            return G_SOURCE_REMOVE;
        },
        gone.release(), nullptr);
}

std::expected<WindowAnswer, std::string> GtkShell::manage_window(WindowId id,
                                                                 const WindowOperation& operation) {
    ShellWindow* found = windows_.find(id);
    if (found == nullptr) return std::unexpected(std::string("the window is gone"));
    ShellWindow& window = *found;
    // A closing window stays alive until its idle deletion, past this call.
    auto answer =
        gtk::carry_out_operation(GTK_WINDOW(window.window), window.view, window.extras, operation);
    // A page's focus request also brings the window's open notice forward, as the shell's does.
    if (answer && operation.type == ManageType::SetFocus)
        (void)notice_.bring_forward(GTK_WINDOW(window.window));
    return answer;
}

// The end of a script's run, by the view's evaluation or through the module: finish is the
// call that takes WebKit's answer. A script that threw has still been run; the page had its turn.
template <auto finish>
void on_script_done(GObject* view, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::function<void(bool)>> done(static_cast<std::function<void(bool)>*>(data));
    // The answer itself is not wanted: it is given back at once.
    (void)gtk::GObjectPtr<std::remove_pointer_t<decltype(finish(nullptr, nullptr, nullptr))>>(
        finish(WEBKIT_WEB_VIEW(view), result, nullptr));
    (*done)(true);
}

// The script goes to the web process module as it is, without a copy: events may be megabytes.
void run_through_module(WebKitWebView* view, WindowRequest& request) {
    auto* script = new std::string(std::move(request.script));
    GVariant* body = g_variant_new_from_data(
        G_VARIANT_TYPE_BYTESTRING, script->data(), script->size(), TRUE,
        [](gpointer held) { delete static_cast<std::string*>(held); }, script);
    WebKitUserMessage* message =
        webkit_user_message_new(request.done ? page_channel::SCRIPT_MESSAGE_NAME
                                             : page_channel::UNANSWERED_SCRIPT_MESSAGE_NAME,
                                body);
    if (request.done) {
        webkit_web_view_send_message_to_page(
            view, message, nullptr, on_script_done<webkit_web_view_send_message_to_page_finish>,
            new std::function<void(bool)>(std::move(request.done)));
    } else {
        webkit_web_view_send_message_to_page(view, message, nullptr, nullptr, nullptr);
    }
}

void GtkShell::carry_out(WindowId id, WindowRequest request) {
    ShellWindow* found = windows_.find(id);
    if (found == nullptr) {
        if (request.done) request.done(false);
        return;
    }
    ShellWindow& window = *found;
    switch (request.kind) {
        case WindowRequest::Kind::Maximize:
            gtk_window_maximize(GTK_WINDOW(window.window));
            break;
        case WindowRequest::Kind::Focus:
            // The keyboard is the window's; its notice stays in sight above it.
            gtk_window_present(GTK_WINDOW(window.window));
            (void)notice_.bring_forward(GTK_WINDOW(window.window));
            break;
        case WindowRequest::Kind::Close:
            gtk_widget_destroy(window.window);
            break;
        case WindowRequest::Kind::Load:
            webkit_web_view_load_uri(window.view, request.script.c_str());
            break;
        case WindowRequest::Kind::Reload:
            webkit_web_view_reload(window.view);
            break;
        case WindowRequest::Kind::EvaluateScript:
            if (module_channel_) {
                run_through_module(window.view, request);
            } else if (request.done) {
                // WebKit calls back once for every evaluation, also when the page goes away.
                webkit_web_view_evaluate_javascript(
                    window.view, request.script.c_str(), static_cast<gssize>(request.script.size()),
                    nullptr, nullptr, nullptr,
                    on_script_done<webkit_web_view_evaluate_javascript_finish>,
                    new std::function<void(bool)>(std::move(request.done)));
            } else {
                webkit_web_view_evaluate_javascript(window.view, request.script.c_str(),
                                                    static_cast<gssize>(request.script.size()),
                                                    nullptr, nullptr, nullptr, nullptr, nullptr);
            }
            break;
    }
}

void GtkShell::show_notice(WindowId owner, const std::string& title, const std::string& message,
                           const std::optional<std::string>& button, const NoticeLook& look) {
    const ShellWindow* found = windows_.find(owner);
    if (found == nullptr) return;
    set_default_icon();  // a notice may come before the first page has loaded
    notice_.show(
        GTK_WINDOW(found->window), title, message, button,
        [&client = client_] { client.on_notice_button(); }, look);
}

void GtkShell::run() {
    windows_.run(gtk_main);
    loop_->stop_accepting();
}

}  // namespace

std::expected<std::unique_ptr<Shell>, std::string> Shell::create(ShellSettings settings,
                                                                 ShellClient& client) {
    gtk::GErrorSlot error;
    if (!gtk_init_with_args(nullptr, nullptr, nullptr, nullptr, nullptr, error.out())) {
        return std::unexpected(std::string(
            error.get() != nullptr ? error.get()->message : "the display cannot be opened"));
    }
    auto shell = std::make_unique<GtkShell>(std::move(settings), client);
    if (auto ready = shell->set_up(); !ready) return std::unexpected(ready.error());
    return shell;
}

}  // namespace zelvarion::webview
