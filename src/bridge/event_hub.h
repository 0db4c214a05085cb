// Module Event on the shell side: which window listens to which event, and the scripts that
// register listeners in a page and deliver events to it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/bridge_host.h"
#include "bridge/document_stamp.h"
#include "bridge/invoke_key.h"
#include "bridge/json.h"
#include "bridge/modules.h"

namespace zelvarion::bridge {

// Each script does its work only in the stamped document and nothing elsewhere.

// Adds {"id", "windowLabel", "handler": window["_<handler>"]} under the event name to the page's
// registry, creating the registry and the event's list on first use.
std::string listen_script(const DocumentStamp& to, std::string_view registry_name,
                          std::string_view event, std::uint64_t listener_id,
                          const std::optional<std::string>& window_label, std::uint64_t handler);

// Removes the listener with that id from the page's registry.
std::string unlisten_script(const DocumentStamp& to, std::string_view registry_name,
                            std::string_view event, std::uint64_t listener_id);

// Calls the page's delivery function, if it has one, with {"event", "windowLabel", "payload"};
// a large object or array payload follows as JSON text for the function to read.
std::string event_delivery_script(const DocumentStamp& to, std::string_view delivery_name,
                                  std::string_view event,
                                  const std::optional<std::string>& window_label,
                                  const Json& payload);

// What a listen answers when it runs after its page was replaced; no page reads it.
inline constexpr std::string_view LISTENING_PAGE_GONE = "the page that listened is gone";

// The listener memory is shared by the event-loop thread and the background pool, so it guards
// itself. Commands hold the hub through a shared pointer and may outlive the bridge.
class EventHub : public std::enable_shared_from_this<EventHub> {
  public:
    // document_property names the window property of each document's token.
    EventHub(std::shared_ptr<BridgeHost> host, RandomBytes random, std::string registry_name,
             std::string delivery_name, std::string document_property);

    // The reader of module Event. An emitted payload is taken out of the message, and a large
    // one that the request reader kept as text is passed on as that text.
    Read<Command> read(Json& message, const RequestContext& context);

    // Delivers an event to every window that listens to it, stamped for each document there that
    // listened; the event object's "windowLabel" is window_label. With only_to set, only the
    // window of that label gets it (if it listens).
    void deliver(std::string_view event, const std::optional<std::string>& window_label,
                 const Json& payload, const std::optional<std::string>& only_to);

    // A destroyed window listens to nothing any more, nor does one that shows a page of another
    // origin now; a listen read before this call registers nothing when it runs after it.
    void forget_window(WindowId window);

  private:
    // How often the window's listeners were forgotten.
    std::uint64_t forgotten_count(WindowId window);
    CommandResult listen(const RequestContext& context, std::uint64_t forgotten_before,
                         const std::string& event, const std::optional<std::string>& window_label,
                         std::uint64_t handler);
    DocumentStamp stamp(std::string token) const;
    CommandResult unlisten(const RequestContext& context, const std::string& event,
                           std::uint64_t listener_id);

    struct WindowListeners {
        std::string label;
        // Listener ids by event, each with the token of the document that listened: a window
        // keeps its listeners across pages of one origin, but only the one that listened has
        // them in its registry.
        std::map<std::string, std::map<std::uint64_t, std::string>, std::less<>> events;
    };

    const std::shared_ptr<BridgeHost> host_;
    const RandomBytes random_;
    const std::string registry_name_;
    const std::string delivery_name_;
    const std::string document_property_;
    std::mutex mutex_;
    std::map<WindowId, WindowListeners> windows_;
    // Kept after the window's listeners are gone: a listen command runs on the background pool,
    // and may run after the page that sent it was replaced or its window destroyed.
    std::map<WindowId, std::uint64_t> forgotten_;
};

}  // namespace zelvarion::bridge
