#include "bridge/answer_script.h"

namespace zelvarion::bridge {

std::string json_text(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string script_value(std::string_view json, std::size_t parse_form_limit) {
    if (json.size() <= LITERAL_ANSWER_LIMIT || !(json.starts_with('{') || json.starts_with('['))) {
        return std::string(json);
    }
    std::string form = "JSON.parse('";
    form.reserve(json.size() + json.size() / 8 + 16);
    for (const char c : json) {
        if (c == '\\' || c == '\'') {
            form.push_back('\\');
        }
        form.push_back(c);
    }
    form += "')";
    if (form.size() >= parse_form_limit) {
        return std::string(json);
    }
    return form;
}

std::string answer_script(std::uint64_t callback, const Json& value) {
    const std::string id = std::to_string(callback);
    const std::string property = "window[\"_" + id + "\"]";
    std::string script = "if (" + property + ") { " + property + "(";
    script += script_value(json_text(value));
    script += ") } else { console.warn(\"[KOVRA] Couldn't find callback id " + id +
              " in window. This happens when the page was reloaded while the shell was still "
              "working on an asynchronous operation.\") }";
    return script;
}

std::string console_error_script(std::string_view text) {
    return "console.error(" + json_text(std::string(text)) + ")";
}

}  // namespace zelvarion::bridge
