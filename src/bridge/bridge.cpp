#include "bridge/bridge.h"

#include <exception>

#include "bridge/answer_script.h"
#include "bridge/reading.h"
#include "bridge/texts.h"

namespace zelvarion::bridge {

using json = Json;

std::expected<std::unique_ptr<Bridge>, std::string> Bridge::create(std::shared_ptr<BridgeHost> host,
                                                                   BridgeSettings settings,
                                                                   RandomBytes random) {
    auto origin = parse_origin(settings.app_origin);
    if (!origin) {
        return std::unexpected("the app origin \"" + settings.app_origin + "\" cannot be read");
    }
    auto key = InvokeKey::generate(random);
    if (!key) {
        return std::unexpected(std::move(key.error()));
    }
    auto registry = random_uuid_v4(random);
    auto delivery = random_uuid_v4(random);
    auto document = random_uuid_v4(random);
    if (!registry || !delivery || !document) {
        return std::unexpected(std::string("failed to generate invoke key"));
    }
    return std::unique_ptr<Bridge>(new Bridge(
        std::move(host), std::move(settings), std::move(*origin), std::move(*key),
        std::move(*registry), std::move(*delivery), std::move(*document), std::move(random)));
}

Bridge::Bridge(std::shared_ptr<BridgeHost> host, BridgeSettings settings, UrlOrigin origin,
               InvokeKey key, std::string registry_name, std::string delivery_name,
               std::string document_property, RandomBytes random)
    : host_(std::move(host)),
      settings_(std::move(settings)),
      origin_(std::move(origin)),
      key_(std::make_shared<const InvokeKey>(std::move(key))),
      registry_name_(std::move(registry_name)),
      delivery_name_(std::move(delivery_name)),
      document_property_(std::move(document_property)),
      events_(std::make_shared<EventHub>(host_, std::move(random), registry_name_, delivery_name_,
                                         document_property_)) {
    readers_.emplace("App",
                     [identity = settings_.identity](const json& message, const RequestContext&) {
                         return read_app_command(message, identity);
                     });
    readers_.emplace("Notification", [](const json& message, const RequestContext&) {
        return read_notification_command(message);
    });
    readers_.emplace("Event", [events = events_](json& message, const RequestContext& context) {
        return events->read(message, context);
    });
    for (const auto module : {"Process", "Window", "Shell"}) {
        readers_.emplace(module, unavailable_module_reader(module));
    }
}

bool Bridge::set_module_reader(std::string_view module, ModuleReader reader) {
    const auto found = readers_.find(module);
    if (found == readers_.end() || !reader) {
        return false;
    }
    found->second = std::move(reader);
    return true;
}

std::string Bridge::initialization_script(std::span<const std::string> window_labels,
                                          std::string_view current_label, bool file_drop) const {
    return bridge::initialization_script(PageScriptValues{
        .web_view = settings_.web_view,
        .invoke_key = key_->text(),
        .app_origin = settings_.app_origin,
        .event_registry_name = registry_name_,
        .event_delivery_name = delivery_name_,
        .document_property = document_property_,
        .window_labels = {window_labels.begin(), window_labels.end()},
        .current_label = std::string(current_label),
        .file_drop = file_drop,
    });
}

void Bridge::on_message(WindowId window, webview::PostedText text) {
    if (text.size() > POSTED_TEXT_LIMIT) {
        drop_text(window, text.size(),
                  "larger than the limit of " + std::to_string(POSTED_TEXT_LIMIT) + " bytes");
        return;
    }
    const auto waiting = waiting_.find(window);
    if (waiting == waiting_.end() && text.size() < READ_IN_BACKGROUND_FROM) {
        auto request = parse_request(text.view());
        if (admit(*host_, *key_, window, request)) {
            dispatch(window, *request, posted_facts(text));
        }
        return;
    }
    WaitingTexts& queue = waiting_[window];
    if (queue.bytes + text.size() > WAITING_TEXT_LIMIT) {
        drop_text(window, text.size(),
                  "more than " + std::to_string(WAITING_TEXT_LIMIT) + " bytes wait to be read");
        return;
    }
    queue.bytes += text.size();
    queue.texts.push_back(std::move(text));
    if (!queue.reading) read_waiting(window);
}

void Bridge::read_waiting(WindowId window) {
    while (true) {
        const auto found = waiting_.find(window);
        if (found == waiting_.end()) return;
        WaitingTexts& queue = found->second;
        if (queue.texts.empty()) {
            waiting_.erase(found);
            return;
        }
        webview::PostedText text = std::move(queue.texts.front());
        queue.texts.pop_front();
        queue.bytes -= text.size();
        Posted posted = posted_facts(text);
        if (text.size() < READ_IN_BACKGROUND_FROM) {
            auto request = parse_request(text.view());
            if (admit(*host_, *key_, window, request))
                dispatch(window, *request, std::move(posted));
            continue;
        }
        queue.reading = true;
        // What needs no window state is done on the worker too, so a text refused there (not
        // JSON, no key) never costs the event loop anything; its value is also freed there.
        // Shared only because a task must be copyable; the worker alone holds it.
        host_->run_reading(
            [this, alive = std::weak_ptr<int>(alive_), host = host_, key = key_, window,
             posted = std::move(posted),
             text = std::make_shared<webview::PostedText>(std::move(text))]() mutable {
                auto request = parse_request(text->view());
                text.reset();
                std::shared_ptr<Request> admitted;
                if (admit(*host, *key, window, request)) {
                    admitted = std::make_shared<Request>(std::move(*request));
                }
                const bool refused = !admitted;
                host->run_on_loop([this, alive, window, posted = std::move(posted),
                                   admitted = std::move(admitted)]() mutable {
                    if (alive.lock())
                        finish_reading(window, std::move(admitted), std::move(posted));
                });
                if (refused) {
                    request = std::unexpected(std::string());
                    host->release_unused_memory();
                }
            });
        return;
    }
}

void Bridge::finish_reading(WindowId window, std::shared_ptr<Request> request, Posted posted) {
    const auto found = waiting_.find(window);
    if (found == waiting_.end()) {
        release_off_loop(std::move(request));  // the window is gone
        return;
    }
    found->second.reading = false;
    if (request) dispatch(window, *request, std::move(posted));
    release_off_loop(std::move(request));
    read_waiting(window);
}

void Bridge::release_off_loop(std::shared_ptr<Request> request) {
    // What the dispatch left of a large text (all of it, for a refused sender) is freed on a
    // worker: freeing millions of values is work of its own.
    if (!request) return;
    host_->run_reading([host = host_, leftover = std::move(request)]() mutable {
        leftover.reset();
        host->release_unused_memory();
    });
}

void Bridge::drop_text(WindowId window, std::size_t bytes, std::string_view why) {
    host_->evaluate_script(window, console_error_script(dropped_request(bytes, why)));
}

Bridge::Posted Bridge::posted_facts(webview::PostedText& text) const {
    return Posted{
        .foreign_sender = text.sender() && !is_same_origin(*text.sender(), origin_),
        .files = text.take_files(),
    };
}

void Bridge::file_drag_step(WindowId window, const Request& request,
                            std::vector<std::string> files) {
    const auto step = read_string(request.arguments, "step");
    if (!step) return;
    if (*step == "drop") {
        // Dropped files come only with the File objects the page's listener sent along: a
        // keyed text that any page can have sent names no files.
        if (files.empty()) return;
        host_->file_drag_seen(window, webview::WindowEventKind::FileDropped, std::move(files));
    } else if (*step == "hover") {
        host_->file_drag_seen(window, webview::WindowEventKind::FileDropHovered, {});
    } else if (*step == "cancel") {
        host_->file_drag_seen(window, webview::WindowEventKind::FileDropCancelled, {});
    }
}

bool Bridge::sent_by_own_document(WindowId window, const std::string& url_now) const {
    // The committed document decides: the address the web view shows may already be that of a
    // navigation that has not replaced the sending document yet.
    const auto committed = committed_origins_.find(window);
    return committed != committed_origins_.end() && committed->second == origin_ &&
           is_same_origin(url_now, origin_);  // the remote-access list is empty
}

bool Bridge::admit(BridgeHost& host, const InvokeKey& key, WindowId window,
                   const std::expected<Request, std::string>& request) {
    if (!request) {
        host.evaluate_script(window, console_error_script(malformed_request(request.error())));
        return false;
    }
    if (!request->invoke_key) {
        host.write_stderr_line(MISSING_KEY_LINE);
        return false;
    }
    if (!key.matches(*request->invoke_key)) {
        host.write_stderr_line(wrong_key_line(*request->invoke_key));
        return false;
    }
    return true;
}

void Bridge::dispatch(WindowId window, Request& request, Posted posted) {
    const std::string url = host_->window_url(window).value_or("");
    const bool own = !posted.foreign_sender && sent_by_own_document(window, url);

    if (request.cmd == "__fileDrop") {
        // A drag onto the window, whatever page it shows, as the window's own drop target
        // would report it. Never answered.
        file_drag_step(window, request, std::move(posted.files));
        return;
    }
    if (request.cmd == "__initialized") {
        // Read as {"url": string}; no page-load hook of this shell does anything with it, and
        // the notification is never answered. A misfit is dropped silently.
        (void)read_string(request.arguments, "url");
        return;
    }
    // Whatever is sent back goes to the document that asked, and to no page that replaced it.
    RequestContext context{window, host_->window_label(window).value_or(""),
                           stamp_for(document_property_, request.document.value_or(""))};
    const DocumentStamp& asking = context.document;
    if (!own) {
        answer_now(window, asking, request.error,
                   json(scope_refusal(context.window_label, normalise_url(url))));
        return;
    }
    if (request.module) {
        const CommandLane lane = command_lane(*request.module, request.arguments);
        auto command = read_module_request(*request.module, std::move(request.arguments), context,
                                           [this](std::string_view module) -> const ModuleReader& {
                                               return readers_.find(module)->second;
                                           });
        if (!command) {
            answer_now(window, asking, request.error, json(command.error()));
            return;
        }
        run_command({window, asking, request.callback, request.error, std::move(*command)}, lane);
        return;
    }
    if (request.cmd.starts_with("plugin:")) {
        answer_now(window, asking, request.error, json(plugin_refusal(plugin_name(request.cmd))));
        return;
    }
    answer_now(window, asking, request.error, json(std::string(APPLICATION_COMMAND_REFUSAL)));
}

void Bridge::answer_now(WindowId window, const DocumentStamp& to, std::uint64_t callback,
                        const json& value) {
    host_->evaluate_script(window, answer_script(to, callback, value));
}

void Bridge::run_and_answer(BridgeHost& host, CommandToRun& command) {
    CommandResult result = std::unexpected(std::string());
    try {
        result = command.command();
    } catch (const std::exception& failure) {
        // A command that throws must still answer, and the worker must live on.
        result = std::unexpected(std::string("command failed: ") + failure.what());
    }
    host.evaluate_script(
        command.window, result
                            ? answer_script(command.document, command.callback, result->value)
                            : answer_script(command.document, command.error, json(result.error())));
    if (result && result->then) result->then();
}

void Bridge::run_command(CommandToRun command, CommandLane lane) {
    if (lane == CommandLane::own_thread) {
        host_->run_on_own_thread([host = host_, command = std::move(command)]() mutable {
            run_and_answer(*host, command);
        });
        return;
    }
    if (lane == CommandLane::waiting) {
        host_->run_in_background([host = host_, command = std::move(command)]() mutable {
            run_and_answer(*host, command);
        });
        return;
    }
    // Quick commands read in one turn of the event loop go to a worker together, at the end of
    // the turn: a burst of requests then wakes a worker once instead of once per request.
    quick_commands_.push_back(std::move(command));
    if (quick_commands_.size() > 1) return;
    const bool queued = host_->run_on_loop([this, alive = std::weak_ptr<int>(alive_)] {
        if (alive.lock()) hand_on_quick_commands();
    });
    if (!queued) hand_on_quick_commands();
}

void Bridge::hand_on_quick_commands() {
    host_->run_quick([host = host_, commands = std::exchange(quick_commands_, {})]() mutable {
        for (CommandToRun& command : commands) run_and_answer(*host, command);
    });
}

void Bridge::emit_event(std::string_view event, const std::optional<std::string>& window_label,
                        const json& payload) {
    events_->deliver(event, window_label, payload, std::nullopt);
}

void Bridge::on_document_committed(WindowId window, std::string_view url) {
    const std::optional<UrlOrigin> origin = parse_origin(url);
    const auto known = committed_origins_.find(window);
    if (known != committed_origins_.end() && known->second != origin) {
        events_->forget_window(window);
    }
    committed_origins_[window] = origin;
}

void Bridge::on_window_destroyed(WindowId window) {
    committed_origins_.erase(window);
    waiting_.erase(window);
    events_->forget_window(window);
}

}  // namespace zelvarion::bridge
