#include "bridge/event_hub.h"

#include <algorithm>
#include <array>
#include <vector>

#include "bridge/answer_script.h"
#include "bridge/json_reader.h"
#include "bridge/name_rules.h"

namespace zelvarion::bridge {

namespace {

using json = Json;

// A missing label becomes a JSON null, so the scripts hold null rather than an empty string or a
// left-out member.
json label_or_null(const std::optional<std::string>& label) {
    return label ? json(*label) : json(nullptr);
}

// A failed read passes through with its own error; the name rule is applied only to a string that
// was really read.
Read<std::string> read_event_name(const json& message) {
    auto event = read_string(message, "event");
    if (event && !is_valid_event_name(*event)) {
        return std::unexpected(ReadFailure{std::string(BAD_EVENT_NAME), std::nullopt});
    }
    return event;
}

// Three cases: the read failed, no label was given, or a label is there. Only the last is checked,
// by the same rule as event names.
Read<std::optional<std::string>> read_event_window_label(const json& message) {
    auto label = read_optional_string(message, "windowLabel");
    if (label && *label && !is_valid_event_name(**label)) {
        return std::unexpected(ReadFailure{std::string(BAD_EVENT_WINDOW_LABEL), std::nullopt});
    }
    return label;
}

}  // namespace

namespace {

// "(function () { if (<not the stamped document>) { return; } ": the start of every script here.
std::string stamped_function_start(const DocumentStamp& to) {
    std::string start = "(function () { if (!(";
    append_stamp_test(start, to);
    start += ")) { return; } ";
    return start;
}

}  // namespace

std::string listen_script(const DocumentStamp& to, std::string_view registry_name,
                          std::string_view event, std::uint64_t listener_id,
                          const std::optional<std::string>& window_label, std::uint64_t handler) {
    const std::string registry = json_text(std::string(registry_name));
    const std::string name = json_text(std::string(event));
    // A registry without prototype, so an event named like an Object method stays an entry.
    return stamped_function_start(to) + "var registry = window[" + registry +
           "]; if (!registry) { registry = Object.create(null); Object.defineProperty(window, " +
           registry + ", { value: registry, configurable: true }); } var listeners = registry[" +
           name + "] || (registry[" + name +
           "] = []); listeners.push({ id: " + std::to_string(listener_id) +
           ", windowLabel: " + json_text(label_or_null(window_label)) + ", handler: window[\"_" +
           std::to_string(handler) + "\"] }); })();";
}

std::string unlisten_script(const DocumentStamp& to, std::string_view registry_name,
                            std::string_view event, std::uint64_t listener_id) {
    return stamped_function_start(to) + "var registry = window[" +
           json_text(std::string(registry_name)) + "]; var listeners = registry && registry[" +
           json_text(std::string(event)) +
           "]; if (!listeners) { return; } for (var at = listeners.length - 1; at >= 0; at--) "
           "{ if (listeners[at].id === " +
           std::to_string(listener_id) + ") { listeners.splice(at, 1); } } })();";
}

std::string event_delivery_script(const DocumentStamp& to, std::string_view delivery_name,
                                  std::string_view event,
                                  const std::optional<std::string>& window_label,
                                  const json& payload) {
    const std::optional<std::string_view> kept = kept_json_text(payload);
    const std::string dumped = kept ? std::string() : json_text(payload);
    const std::string_view payload_json = kept ? *kept : std::string_view(dumped);
    std::string script = stamped_function_start(to) + "var deliver = window[" +
                         json_text(std::string(delivery_name)) +
                         "]; if (typeof deliver === \"function\") { deliver({ event: " +
                         json_text(std::string(event)) +
                         ", windowLabel: " + json_text(label_or_null(window_label));
    // A large object or array goes as text, read by the delivery function with the JSON.parse
    // it took before any page script ran: a page that replaced JSON.parse never sees it.
    std::optional<std::string> payload_text;
    if (payload_json.size() > LITERAL_ANSWER_LIMIT &&
        (payload_json.starts_with('{') || payload_json.starts_with('['))) {
        payload_text = single_quoted(payload_json);
    }
    constexpr std::string_view END = "); } })();";
    const std::string_view tail = payload_text ? std::string_view(*payload_text) : payload_json;
    script.reserve(script.size() + tail.size() + 32);
    script += payload_text ? ", payload: null }, " : ", payload: ";
    script += tail;
    if (!payload_text) script += " }";
    script += END;
    return script;
}

EventHub::EventHub(std::shared_ptr<BridgeHost> host, RandomBytes random, std::string registry_name,
                   std::string delivery_name, std::string document_property)
    : host_(std::move(host)),
      random_(std::move(random)),
      registry_name_(std::move(registry_name)),
      delivery_name_(std::move(delivery_name)),
      document_property_(std::move(document_property)) {}

DocumentStamp EventHub::stamp(std::string token) const {
    return DocumentStamp{document_property_, std::move(token)};
}

// Each branch returns a command that owns copies of what it needs, since the message may be gone
// when it runs.
Read<Command> EventHub::read(json& message, const RequestContext& context) {
    auto cmd = read_variant(message, "cmd", EVENT_COMMANDS);
    if (!cmd) {
        return std::unexpected(std::move(cmd.error()));
    }
    auto event = read_event_name(message);
    if (!event) {
        return std::unexpected(std::move(event.error()));
    }
    // Keeps the hub alive until the command is dropped. The hub must therefore be owned by a
    // shared pointer; otherwise this call throws.
    auto self = shared_from_this();
    if (*cmd == "unlisten") {
        auto id = read_unsigned(message, "eventId");
        if (!id) {
            return std::unexpected(std::move(id.error()));
        }
        return [self, context, event = std::move(*event), id = *id] {
            return self->unlisten(context, event, id);
        };
    }
    // Read after the unlisten branch has returned, so a bad window label does not make an unlisten
    // fail.
    auto label = read_event_window_label(message);
    if (!label) {
        return std::unexpected(std::move(label.error()));
    }
    if (*cmd == "listen") {
        auto handler = read_unsigned(message, "handler");
        if (!handler) {
            return std::unexpected(std::move(handler.error()));
        }
        // The count is taken now, not when the command runs. If it is 0 here and the window is
        // forgotten meanwhile, listen finds 1 and registers nothing.
        return [self, context, forgotten_before = forgotten_count(context.window),
                event = std::move(*event), label = std::move(*label), handler = *handler] {
            return self->listen(context, forgotten_before, event, label, handler);
        };
    }
    // An event sent without a payload is delivered with null.
    json payload = nullptr;
    if (const auto found = message.find("payload"); found != message.end()) {
        payload = std::move(*found);
    }
    // A small payload kept as text is read after all: its script form must not depend on how
    // the page spaced its text.
    if (const auto text = kept_json_text(payload); text && text->size() <= LITERAL_ANSWER_LIMIT) {
        auto read = read_json(*text);
        if (!read) return std::unexpected(ReadFailure{std::move(read.error()), std::nullopt});
        // The text views the bytes held by payload, so it must not be used after this assignment.
        payload = std::move(*read);
    }
    // The lambda is mutable because it moves its payload out, so the command is good for one run.
    return [self, event = std::move(*event), label = std::move(*label),
            payload = std::move(payload)]() mutable -> CommandResult {
        // Asked before the move, after which payload no longer holds the kept text.
        const bool large = kept_json_text(payload).has_value();
        {
            // The shell has no listeners of its own; the windows get the event.
            const json sent = std::move(payload);
            // The label serves twice: pages see it as windowLabel, and it limits delivery to that
            // window. Without one, every listening window gets the event.
            self->deliver(event, label, sent, label);
        }
        // What the allocator keeps of a large payload goes back now that it is freed.
        if (large) self->host_->release_unused_memory();
        return json(nullptr);
    };
}

// A window never forgotten has no entry and counts as 0; the lookup adds none.
std::uint64_t EventHub::forgotten_count(WindowId window) {
    std::lock_guard lock(mutex_);
    const auto found = forgotten_.find(window);
    return found == forgotten_.end() ? 0 : found->second;
}

CommandResult EventHub::listen(const RequestContext& context, std::uint64_t forgotten_before,
                               const std::string& event,
                               const std::optional<std::string>& window_label,
                               std::uint64_t handler) {
    std::uint64_t id = 0;
    {
        std::lock_guard lock(mutex_);
        // The page that asked is gone; what the window shows now must not get its events.
        if (const auto found = forgotten_.find(context.window);
            found != forgotten_.end() && found->second != forgotten_before) {
            return std::unexpected(std::string(LISTENING_PAGE_GONE));
        }
        auto& window = windows_[context.window];
        window.label = context.window_label;
        auto& ids = window.events[event];
        // Ids are numbers a page can hold exactly; a repeat within one event is drawn again.
        do {
            std::array<std::uint8_t, 4> bytes{};
            if (!random_ || !random_(bytes)) {
                return std::unexpected(std::string("failed to draw a listener id"));
            }
            id = (std::uint64_t{bytes[0]} << 24) | (std::uint64_t{bytes[1]} << 16) |
                 (std::uint64_t{bytes[2]} << 8) | std::uint64_t{bytes[3]};
        } while (ids.contains(id));
        ids.emplace(id, context.document.token);
    }
    host_->evaluate_script(context.window, listen_script(context.document, registry_name_, event,
                                                         id, window_label, handler));
    return json(id);
}

CommandResult EventHub::unlisten(const RequestContext& context, const std::string& event,
                                 std::uint64_t listener_id) {
    {
        std::lock_guard lock(mutex_);
        if (auto window = windows_.find(context.window); window != windows_.end()) {
            if (auto ids = window->second.events.find(event); ids != window->second.events.end()) {
                ids->second.erase(listener_id);
                if (ids->second.empty()) {
                    window->second.events.erase(ids);
                }
            }
        }
    }
    host_->evaluate_script(context.window,
                           unlisten_script(context.document, registry_name_, event, listener_id));
    return json(nullptr);
}

void EventHub::deliver(std::string_view event, const std::optional<std::string>& window_label,
                       const json& payload, const std::optional<std::string>& only_to) {
    // Each window once for every document of it that listened.
    std::vector<std::pair<WindowId, std::string>> targets;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [window, listeners] : windows_) {
            if (only_to && listeners.label != *only_to) {
                continue;
            }
            const auto ids = listeners.events.find(event);
            if (ids == listeners.events.end()) {
                continue;
            }
            const std::size_t first = targets.size();
            for (const auto& [id, token] : ids->second) {
                const bool known =
                    std::any_of(targets.begin() + static_cast<std::ptrdiff_t>(first), targets.end(),
                                [&token](const auto& target) { return target.second == token; });
                if (!known) targets.emplace_back(window, token);
            }
        }
    }
    // A script of its own for every target: each carries its document's stamp.
    for (auto& [window, token] : targets) {
        host_->evaluate_script(window,
                               event_delivery_script(stamp(std::move(token)), delivery_name_, event,
                                                     window_label, payload));
    }
}

// Erasing and counting happen under one lock. The count rises even for a window that had no
// listeners, since its first listen may still be waiting to run.
void EventHub::forget_window(WindowId window) {
    std::lock_guard lock(mutex_);
    windows_.erase(window);
    ++forgotten_[window];
}

}  // namespace zelvarion::bridge
