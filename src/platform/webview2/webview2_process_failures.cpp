// A web view's lost processes: the page's renderer gone or hung, or the browser gone with every
// web view it served. The shell decides what follows; frames' and helpers' failures the runtime
// mends by itself.
#include "platform/webview2/webview2_view_state.h"

namespace zelvarion::webview::win32 {

void listen_to_process_failures(WebView2View::State& state) {
    listen<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2ProcessFailedEventArgs>(
        state, IID_ICoreWebView2ProcessFailedEventHandler, &ICoreWebView2::add_ProcessFailed,
        [](WebView2View::State& s, ICoreWebView2ProcessFailedEventArgs* args) {
            COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
            if (FAILED(args->get_ProcessFailedKind(&kind))) return;
            if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
                if (s.events.browser_process_gone) s.events.browser_process_gone();
            } else if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) {
                if (s.events.render_process_gone) s.events.render_process_gone();
            } else if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) {
                // Raised again every few seconds while a script runs long; the page lives.
                if (s.events.render_process_unresponsive) s.events.render_process_unresponsive();
            }
            // Frames' and helper processes' failures the runtime mends by itself.
        });
}

}  // namespace zelvarion::webview::win32
