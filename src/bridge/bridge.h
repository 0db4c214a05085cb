// The shell side of the page bridge: every posted text goes through on_message, which checks,
// classifies and routes it, runs the command on the host's background pool and sends the answer
// back as a script.
#pragma once

#include <cstddef>
#include <deque>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/bridge_host.h"
#include "bridge/event_hub.h"
#include "bridge/invoke_key.h"
#include "bridge/json.h"
#include "bridge/modules.h"
#include "bridge/page_scripts.h"
#include "bridge/reading.h"
#include "bridge/url_origin.h"
#include "platform/posted_text.h"

namespace zelvarion::bridge {

struct BridgeSettings {
    AppIdentity identity;    // product name, version, platform version
    std::string app_origin;  // "kovra://localhost": scheme, host and port of own pages
    WebViewKind web_view = THIS_WEB_VIEW;
};

class Bridge {
  public:
    // A posted text larger than this is dropped unread, with a console error in the page.
    static constexpr std::size_t POSTED_TEXT_LIMIT = std::size_t{64} << 20U;
    // Texts of this size and more are read on a background thread, so the event loop never
    // waits on reading one; the window's later texts wait for it, so order is kept.
    static constexpr std::size_t READ_IN_BACKGROUND_FROM = std::size_t{256} << 10U;
    // At most this many bytes of a window's texts wait to be read; more are dropped.
    static constexpr std::size_t WAITING_TEXT_LIMIT = std::size_t{256} << 20U;

    // Draws the invoke key and the names of the event registry, the delivery function and the
    // property of each document's token. Fails
    // with "failed to generate invoke key" when the random source gives nothing, or when the
    // app origin cannot be read. The random source is kept for listener ids.
    static std::expected<std::unique_ptr<Bridge>, std::string> create(
        std::shared_ptr<BridgeHost> host, BridgeSettings settings, RandomBytes random);

    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // --- Event-loop thread. ---

    // One posted text from the window's page. It is judged by the document committed in the
    // window: a sender counts as own only while both that document and the address the
    // window shows now are of the app origin, and, where the web view names the sender, the
    // sender too.
    void on_message(WindowId window, webview::PostedText text);

    // The script to inject into every document of a window, before the page's own scripts.
    std::string initialization_script(std::span<const std::string> window_labels,
                                      std::string_view current_label, bool file_drop = false) const;

    // A new top-level document in the window. When it is of another origin than the one
    // before, the window's event listeners are forgotten: what the earlier page listened to
    // (dropped file paths, payloads) must never reach a page of another origin.
    void on_document_committed(WindowId window, std::string_view url);

    // Forgets what a destroyed window listened to and the texts it left unread.
    void on_window_destroyed(WindowId window);

    // Puts a finished module in place of the stand-in that answers "not available yet"
    // (Shell, Process, Window). Call before the first message. False for an unknown module.
    bool set_module_reader(std::string_view module, ModuleReader reader);

    // --- Any thread. ---

    // The shell's own events ("kovra://resize", ...) to every window that listens to them; the
    // event object names window_label as the window the event concerns.
    void emit_event(std::string_view event, const std::optional<std::string>& window_label,
                    const Json& payload);

  private:
    Bridge(std::shared_ptr<BridgeHost> host, BridgeSettings settings, UrlOrigin origin,
           InvokeKey key, std::string registry_name, std::string delivery_name,
           std::string document_property, RandomBytes random);

    // The texts of one window that wait to be read, in the order they came.
    struct WaitingTexts {
        std::deque<webview::PostedText> texts;
        std::size_t bytes = 0;
        bool reading = false;  // the first one is being read in the background
    };

    // The checks that need no window state: a readable text that carries the key. Any thread.
    static bool admit(BridgeHost& host, const InvokeKey& key, WindowId window,
                      const std::expected<Request, std::string>& request);
    // The checks of the window's document, then the answer or the command.
    // What the window says of a text besides its bytes.
    struct Posted {
        bool foreign_sender = false;
        std::vector<std::string> files;
    };
    Posted posted_facts(webview::PostedText& text) const;
    void dispatch(WindowId window, Request& request, Posted posted);
    void file_drag_step(WindowId window, const Request& request, std::vector<std::string> files);
    void read_waiting(WindowId window);
    void finish_reading(WindowId window, std::shared_ptr<Request> request, Posted posted);
    void release_off_loop(std::shared_ptr<Request> request);
    void drop_text(WindowId window, std::size_t bytes, std::string_view why);
    bool sent_by_own_document(WindowId window, const std::string& url_now) const;
    void answer_now(WindowId window, const DocumentStamp& to, std::uint64_t callback,
                    const Json& value);
    struct CommandToRun {
        WindowId window;
        DocumentStamp document;  // the document that asked: its answer is for it alone
        std::uint64_t callback = 0;
        std::uint64_t error = 0;
        Command command;
    };
    void run_command(CommandToRun command, CommandLane lane);
    void hand_on_quick_commands();
    static void run_and_answer(BridgeHost& host, CommandToRun& command);

    const std::shared_ptr<BridgeHost> host_;
    const BridgeSettings settings_;
    const UrlOrigin origin_;
    const std::shared_ptr<const InvokeKey> key_;  // shared with background reads
    const std::string registry_name_;
    const std::string delivery_name_;
    const std::string document_property_;
    const std::shared_ptr<EventHub> events_;
    // Event-loop thread only.
    std::map<WindowId, std::optional<UrlOrigin>> committed_origins_;
    std::map<WindowId, WaitingTexts> waiting_;
    std::vector<CommandToRun> quick_commands_;  // read, waiting to be handed to a worker
    // Background reads hold it weakly: their result is dropped once the bridge is gone.
    const std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::map<std::string, ModuleReader, std::less<>> readers_;
};

}  // namespace zelvarion::bridge
