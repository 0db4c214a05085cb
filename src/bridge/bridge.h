// The shell side of the page bridge: every posted text goes through on_message, which checks,
// classifies and routes it, runs the command on the host's background pool and sends the answer
// back as a script.
#pragma once

#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "bridge/bridge_host.h"
#include "bridge/event_hub.h"
#include "bridge/invoke_key.h"
#include "bridge/json.h"
#include "bridge/modules.h"
#include "bridge/page_scripts.h"
#include "bridge/url_origin.h"

namespace zelvarion::bridge {

struct BridgeSettings {
    AppIdentity identity;    // product name, version, platform version
    std::string app_origin;  // "kovra://localhost": scheme, host and port of own pages
    WebViewKind web_view = WebViewKind::webkit;
};

class Bridge {
  public:
    // Draws the invoke key and the names of the event registry and delivery function. Fails
    // with "failed to generate invoke key" when the random source gives nothing, or when the
    // app origin cannot be read. The random source is kept for listener ids.
    static std::expected<std::unique_ptr<Bridge>, std::string> create(
        std::shared_ptr<BridgeHost> host, BridgeSettings settings, RandomBytes random);

    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // --- Event-loop thread. ---

    // One posted text from the window's page.
    void on_message(WindowId window, std::string_view text);

    // The script to inject into every document of a window, before the page's own scripts.
    std::string initialization_script(std::span<const std::string> window_labels,
                                      std::string_view current_label) const;

    // A new top-level document in the window. When it is of another origin than the one
    // before, the window's event listeners are forgotten: what the earlier page listened to
    // (dropped file paths, payloads) must never reach a page of another origin.
    void on_document_committed(WindowId window, std::string_view url);

    // Puts a finished module in place of the stand-in that answers "not available yet"
    // (Shell, Process, Window). Call before the first message. False for an unknown module.
    bool set_module_reader(std::string_view module, ModuleReader reader);

    // --- Any thread. ---

    // The shell's own events ("kovra://resize", ...) to every window that listens to them; the
    // event object names window_label as the window the event concerns.
    void emit_event(std::string_view event, const std::optional<std::string>& window_label,
                    const Json& payload);

    // Forgets what a destroyed window listened to.
    void on_window_destroyed(WindowId window);

  private:
    Bridge(std::shared_ptr<BridgeHost> host, BridgeSettings settings, UrlOrigin origin,
           InvokeKey key, std::string registry_name, std::string delivery_name, RandomBytes random);

    void answer_now(WindowId window, std::uint64_t callback, const Json& value);
    void run_command(WindowId window, std::uint64_t callback, std::uint64_t error, Command command);

    const std::shared_ptr<BridgeHost> host_;
    const BridgeSettings settings_;
    const UrlOrigin origin_;
    const InvokeKey key_;
    const std::string registry_name_;
    const std::string delivery_name_;
    const std::shared_ptr<EventHub> events_;
    std::map<WindowId, std::optional<UrlOrigin>> committed_origins_;  // event-loop thread only
    std::map<std::string, ModuleReader, std::less<>> readers_;
};

}  // namespace zelvarion::bridge
