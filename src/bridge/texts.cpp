#include "bridge/texts.h"

#include "bridge/answer_script.h"
#include "bridge/json.h"
#include "platform/manage_types.h"

namespace zelvarion::bridge {

std::string scope_refusal(std::string_view window_label, std::string_view normalised_url) {
    std::string text = "Scope not defined for window `";
    text.append(window_label);
    text += "` and URL `";
    text.append(normalised_url);
    text += "`. See ";
    text.append(REMOTE_ACCESS_DOCUMENTATION);
    text += " to let pages of other origins use the bridge.";
    return text;
}

std::string module_not_enabled(std::string_view module_name) {
    std::string text = "The `";
    text.append(module_name);
    text += "` module is not enabled. You must enable one of its APIs in the allowlist.";
    return text;
}

std::string allowlist_refusal(std::string_view allowlist_name) {
    std::string text = "'";
    text.append(allowlist_name);
    text += "' not in the allowlist (";
    text.append(ALLOWLIST_DOCUMENTATION);
    text += ")";
    return text;
}

std::string plugin_refusal(std::string_view name) {
    std::string text = "plugin ";
    text.append(name);
    text += " not found";
    return text;
}

std::string_view plugin_name(std::string_view cmd) {
    constexpr std::string_view PREFIX = "plugin:";
    if (!cmd.starts_with(PREFIX)) {
        return {};
    }
    cmd.remove_prefix(PREFIX.size());
    return cmd.substr(0, cmd.find('|'));
}

std::string malformed_request(std::string_view description) {
    std::string text = "JSON error: ";
    text.append(description);
    return text;
}

std::string dropped_request(std::size_t bytes, std::string_view why) {
    std::string text = "[KOVRA] request of " + std::to_string(bytes) + " bytes dropped: ";
    text.append(why);
    return text;
}

std::string wrong_key_line(std::string_view received) {
    // Count code points, not bytes, so a cut never splits a character: the received value
    // came out of the JSON reader and is valid UTF-8.
    std::size_t cut = 0;
    std::size_t shown = 0;
    while (cut < received.size() && shown < WRONG_KEY_SHOWN) {
        ++cut;
        while (cut < received.size() &&
               (static_cast<unsigned char>(received[cut]) & 0xC0) == 0x80) {
            ++cut;
        }
        ++shown;
    }
    const Json value = std::string(received.substr(0, cut));
    std::string line = "received ipc message with a wrong __KOVRA_INVOKE_KEY__ value ";
    line += value.dump(-1, ' ', true, Json::error_handler_t::replace);
    if (cut < received.size()) {
        line += " (cut; " + std::to_string(received.size()) + " bytes received)";
    }
    return line;
}

std::string window_allowlist_name(std::string_view name) {
    if (const webview::ManageRow* row = webview::manage_row(name)) {
        switch (row->setting) {
            case webview::ManageSetting::Own:
                return "window > " + std::string(name);
            case webview::ManageSetting::MaximizeAndUnmaximize:
                return "window > maximize and window > unmaximize";
            case webview::ManageSetting::Window:
                break;
        }
    }
    if (name == "__toggleDevtools") {
        return "devtools";
    }
    return "window";
}

std::string program_not_in_scope(std::string_view program) {
    return "program not allowed on the configured shell scope: " + std::string(program);
}

std::string sidecar_not_configured(std::string_view program) {
    return "sidecar not configured under `kovra.conf.json > kovra > bundle > externalBin`: " +
           std::string(program);
}

std::string unknown_encoding(std::string_view label) {
    return "unknown encoding " + std::string(label);
}

std::string unknown_open_program(std::string_view value) {
    return "unknown program name: " + std::string(value);
}

namespace {
constexpr std::string_view OPEN_ERROR_PREFIX = "shell error: failed to open: ";
}

std::string open_pattern_refusal(std::string_view pattern) {
    std::string text(OPEN_ERROR_PREFIX);
    text += "Scoped command argument at position ";
    text += "0";
    text += " was found, but failed regex validation ";
    text.append(pattern);
    return text;
}

std::string open_failure(std::string_view description) {
    std::string text(OPEN_ERROR_PREFIX);
    text += "Scoped shell IO error: ";
    text.append(description);
    return text;
}

std::string nul_byte_refusal(std::string_view what) {
    return "nul byte found in provided data: " + std::string(what);
}

std::string invalid_variable_name(std::string_view name) {
    return "invalid environment variable name: " + json_text(Json(std::string(name)));
}

std::string window_label_taken(std::string_view label) {
    return "a window with label `" + std::string(label) + "` already exists";
}

}  // namespace zelvarion::bridge
