// One window's web view on Windows: the WebView2 controller made for the window, set up from
// its record, serving the app origin from memory and telling the shell what its pages do.
#pragma once

#include <windows.h>
#include <WebView2.h>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "config/window_record.h"
#include "platform/app_response.h"
#include "platform/webview.h"
#include "platform/webview2/com_handler.h"
#include "platform/webview2/webview2_environment.h"
#include "platform/window_theme.h"

namespace zelvarion::webview::win32 {

struct ViewEvents {
    std::function<void(const std::string& url)> committed;
    std::function<void(const std::string& url, const LoadFailure&)> load_failed;
    std::function<void()> render_process_gone;
    std::function<void()> render_process_unresponsive;  // busy, not gone: nothing to reload
    std::function<void()> browser_process_gone;         // the view is dead; a new one must be made
    std::function<void()> close_requested;              // the page's window.close()
    // A page asked for a new window to show url; user: a user's gesture started it.
    std::function<void(const std::string& url, bool user)> new_window_requested;
    std::function<void(PostedText)> message;  // a text the page posted
    std::function<AppResponse(std::string_view address)> serve;
};

struct ViewSetup {
    const config::WindowRecord* record = nullptr;
    std::string injected_script;  // empty: none
    AutoplayPages autoplay;
    ViewEvents events;
};

class WebView2View {
  public:
    struct State;  // shared with the runtime's handlers, which may outlive the view

    // Made for parent and waiting, through the thread's messages, until the runtime answered.
    static std::expected<std::unique_ptr<WebView2View>, CreationFailure> create(
        const ComReference<ICoreWebView2Environment>& environment, HWND parent, ViewSetup setup);
    ~WebView2View();
    WebView2View(const WebView2View&) = delete;
    WebView2View& operator=(const WebView2View&) = delete;

    void navigate(const std::string& url);
    // The pages' colour scheme (none: the system's). The runtime keeps it per profile, which
    // the web views of every window share: it is theirs too.
    void set_page_theme(std::optional<ThemeName> theme);
    void reload();
    // done, when given, hears true once the page ran the script, false when it could not.
    void execute_script(const std::string& script, std::function<void(bool)> done);
    std::string source() const;
    // The cursor over every document the view shows, by its CSS name; nullopt: the page's own.
    void set_page_cursor(std::optional<std::string> cursor);

    void fit_to_parent();  // fills the parent's client area
    void set_visible(bool visible);
    void focus();
    void parent_moved();

  private:
    explicit WebView2View(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

}  // namespace zelvarion::webview::win32
