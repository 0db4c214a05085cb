#include "bridge/modules.h"

#include "bridge/texts.h"
#include "platform/manage_types.h"

namespace zelvarion::bridge {

namespace {

using json = Json;

// The closure owns the value, so the command depends on neither the message nor the identity by
// the time it runs. Each run returns a copy, which leaves the command callable again.
Command answer(json value) {
    return [value = std::move(value)]() -> CommandResult { return value; };
}

}  // namespace

// A name outside APP_COMMANDS fails in read_variant with the list of accepted names. A listed name
// without a branch below reaches the allowlist refusal, which carries no unknown_variant, so
// read_module_request passes its text on unchanged.
Read<Command> read_app_command(const json& message, const AppIdentity& identity) {
    auto cmd = read_variant(message, "cmd", APP_COMMANDS);
    if (!cmd) {
        return std::unexpected(std::move(cmd.error()));
    }
    if (*cmd == "getAppVersion") {
        return answer(identity.version);
    }
    if (*cmd == "getAppName") {
        return answer(identity.product_name);
    }
    if (*cmd == "getKovraVersion") {
        return answer(identity.platform_version);
    }
    // show and hide are compiled in but not allowed by the configuration.
    return std::unexpected(ReadFailure{allowlist_refusal("app > " + *cmd), std::nullopt});
}

Read<Command> read_notification_command(const json& message) {
    auto cmd = read_variant(message, "cmd", NOTIFICATION_COMMANDS);
    if (!cmd) {
        return std::unexpected(std::move(cmd.error()));
    }
    if (*cmd == "requestNotificationPermission") {
        return answer("denied");
    }
    if (*cmd == "isNotificationPermissionGranted") {
        return answer(false);
    }
    // Of the accepted names only "notification" gets this far; the other two have fixed answers
    // above.
    return std::unexpected(ReadFailure{allowlist_refusal("notification > all"), std::nullopt});
}

Read<WindowRoute> read_window_route(const json& message) {
    auto cmd = read_variant(message, "cmd", WINDOW_COMMANDS);
    if (!cmd) {
        return std::unexpected(std::move(cmd.error()));
    }
    auto data = read_object(message, "data");
    if (!data) {
        return std::unexpected(std::move(data.error()));
    }
    WindowRoute route;
    route.command = std::move(*cmd);
    route.data = *data;
    if (route.command != "manage") {
        return route;
    }
    auto label = read_optional_string(**data, "label");
    if (!label) {
        return std::unexpected(std::move(label.error()));
    }
    route.target_label = std::move(*label);
    auto manage = read_object(**data, "cmd");
    if (!manage) {
        return std::unexpected(std::move(manage.error()));
    }
    auto type = read_variant(**manage, "type", webview::MANAGE_TYPE_NAMES);
    if (!type) {
        return std::unexpected(std::move(type.error()));
    }
    route.manage_type = std::move(*type);
    return route;
}

std::string module_unavailable(std::string_view module) {
    return "the `" + std::string(module) + "` module is not available yet";
}

// The name is copied into the closure because the reader may outlive the text behind the view.
ModuleReader unavailable_module_reader(std::string_view module) {
    return [module = std::string(module)](const json& message,
                                          const RequestContext&) -> Read<Command> {
        std::optional<ReadFailure> failure;
        if (module == "Window") {
            if (auto route = read_window_route(message); !route) {
                failure = std::move(route.error());
            }
        } else {
            // Any name other than Window and Shell is checked against the Process commands.
            const std::span<const std::string_view> commands =
                module == "Shell" ? std::span<const std::string_view>(SHELL_COMMANDS)
                                  : std::span<const std::string_view>(PROCESS_COMMANDS);
            if (auto cmd = read_variant(message, "cmd", commands); !cmd) {
                failure = std::move(cmd.error());
            }
        }
        if (failure) {
            return std::unexpected(std::move(*failure));
        }
        // An accepted command still reads successfully; the "not available" text appears only as
        // the result of running it.
        return [module]() -> CommandResult { return std::unexpected(module_unavailable(module)); };
    };
}

CommandLane command_lane(std::string_view module, const json& arguments) {
    if (module != "Shell") return CommandLane::quick;
    const json* message = find_field(arguments, "message");
    // Malformed arguments are no error here: a Shell request without a usable "cmd" simply gets
    // the waiting lane.
    const json* cmd =
        message != nullptr && message->is_object() ? find_field(*message, "cmd") : nullptr;
    // The type test must come first, as get_ref throws on a value that is not a string.
    if (cmd != nullptr && cmd->is_string() &&
        cmd->get_ref<const std::string&>() == "executeAndReturn") {
        return CommandLane::own_thread;
    }
    return CommandLane::waiting;
}

// The arguments are taken by value, so the reader may move parts out of the message. They end with
// this call, so the command must own whatever it needs later.
std::expected<Command, std::string> read_module_request(
    std::string_view module, json arguments, const RequestContext& context,
    const std::function<const ModuleReader&(std::string_view)>& reader_for) {
    // Replaces any "module" the page sent itself. Reading it back through read_variant makes an
    // unknown module fail like any other unknown name.
    arguments["module"] = std::string(module);

    auto read = [&]() -> Read<Command> {
        auto name = read_variant(arguments, "module", MODULE_NAMES);
        if (!name) {
            return std::unexpected(std::move(name.error()));
        }
        // Needed before the arguments["message"] below, which would insert a null for a missing
        // key.
        if (auto message = read_object(arguments, "message"); !message) {
            return std::unexpected(std::move(message.error()));
        }
        return reader_for(*name)(arguments["message"], context);
    };
    auto command = read();
    if (command) {
        return std::move(*command);
    }
    ReadFailure& failure = command.error();
    // An unknown module "Foo" comes back as the variant "Foo" and is reported as not enabled. An
    // unknown Window name becomes an allowlist refusal, while for App the text listing the
    // accepted names stays.
    if (failure.unknown_variant) {
        if (*failure.unknown_variant == module) {
            return std::unexpected(module_not_enabled(module));
        }
        if (module == "Window") {
            return std::unexpected(
                allowlist_refusal(window_allowlist_name(*failure.unknown_variant)));
        }
    }
    return std::unexpected(std::move(failure.text));
}

}  // namespace zelvarion::bridge
