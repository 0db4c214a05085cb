#include "bridge/answer_script.h"

#include <algorithm>
#include <array>

namespace zelvarion::bridge {

std::string json_text(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<std::string> single_quoted(std::string_view json, std::size_t parse_form_limit) {
    // Runs between the characters to escape are copied whole: a payload may be megabytes.
    static constexpr auto ESCAPED = [] {
        std::array<bool, 256> table{};
        for (const unsigned char c : {'\\', '\'', '\n', '\r'}) table[c] = true;
        return table;
    }();
    std::string form = "'";
    form.reserve(json.size() + json.size() / 8 + 2);
    std::size_t run = 0;
    for (std::size_t at = 0; at < json.size(); ++at) {
        const char c = json[at];
        if (!ESCAPED[static_cast<unsigned char>(c)]) continue;
        form.append(json, run, at - run);
        run = at + 1;
        // A text kept as the page sent it may have line breaks between its tokens, which a
        // quoted script string cannot hold as they are.
        if (c == '\n') {
            form += "\\n";
        } else if (c == '\r') {
            form += "\\r";
        } else {
            form.push_back('\\');
            form.push_back(c);
        }
    }
    form.append(json, run);
    form += "'";
    if (form.size() >= parse_form_limit) {
        return std::nullopt;
    }
    return form;
}

namespace {

// Whether a JSON text goes into a script as it is; one place for the rule script_value follows.
bool literal_as_it_is(std::string_view json) {
    return json.size() <= LITERAL_ANSWER_LIMIT || !(json.starts_with('{') || json.starts_with('['));
}

}  // namespace

std::string script_value(std::string_view json, std::size_t parse_form_limit) {
    if (literal_as_it_is(json)) {
        return std::string(json);
    }
    // "JSON.parse(" and ")" count against the limit too.
    constexpr std::size_t CALL_LENGTH = 12;
    auto quoted = single_quoted(json, parse_form_limit - std::min(parse_form_limit, CALL_LENGTH));
    if (!quoted) {
        return std::string(json);
    }
    return "JSON.parse(" + *quoted + ")";
}

namespace {

// An answer is built for every request: its parts are appended to one string made once.
void append_callback_property(std::string& script, std::string_view callback) {
    script += "window[\"_";
    script += callback;
    script += "\"]";
}

void append_missing_callback_warning(std::string& script, std::string_view callback) {
    script += "console.warn(\"[KOVRA] Couldn't find callback id ";
    script += callback;
    script +=
        " in window. This happens when the page was reloaded while the shell was still "
        "working on an asynchronous operation.\")";
}

void append_script_value(std::string& script, std::string_view json) {
    if (literal_as_it_is(json)) {
        script += json;
    } else {
        script += script_value(json);
    }
}

// `if (<stamp test> && <callback>) { <callback>(<argument>) } else { <warning> }`: the property
// is looked up anew for every call, since a callback may remove it. In another document the
// callback of that number is not the one that waits for the answer, so it is not called, and
// the argument is not even evaluated there. Without a stamp the caller has tested it already.
template <typename AppendArgument>
void append_call_or_warning(std::string& script, const DocumentStamp* to, std::string_view callback,
                            AppendArgument append_argument) {
    script += "if (";
    if (to != nullptr) {
        append_stamp_test(script, *to);
        script += " && ";
    }
    append_callback_property(script, callback);
    script += ") { ";
    append_callback_property(script, callback);
    script += "(";
    append_argument(script);
    script += ") } else { ";
    append_missing_callback_warning(script, callback);
    script += " }";
}

std::string answer_script_of_text(const DocumentStamp& to, std::uint64_t callback,
                                  std::string_view json) {
    const std::string id = std::to_string(callback);
    std::string script;
    script.reserve(json.size() + 3 * id.size() + to.property.size() + to.token.size() + 220);
    append_call_or_warning(script, &to, id,
                           [json](std::string& into) { append_script_value(into, json); });
    return script;
}

}  // namespace

std::string answer_script(const DocumentStamp& to, std::uint64_t callback, const Json& value) {
    return answer_script_of_text(to, callback, json_text(value));
}

std::string answer_batch_script(const DocumentStamp& to, std::uint64_t callback,
                                std::span<const std::string> json_values) {
    if (json_values.size() == 1) {
        return answer_script_of_text(to, callback, json_values.front());
    }
    const std::string id = std::to_string(callback);
    // The values stand inside the stamped branch: a large one is read with the document's
    // JSON.parse, which another document may have replaced to look at what it is given.
    std::string script = "if (";
    append_stamp_test(script, to);
    script += ") { const values = [";
    std::size_t size = script.size() + 600;
    for (const std::string& value : json_values) size += value.size() + 1;
    script.reserve(size);
    for (std::size_t at = 0; at < json_values.size(); ++at) {
        if (at > 0) script += ',';
        append_script_value(script, json_values[at]);
    }
    // Each call stands alone, as in a script of its own: one that throws is reported and the
    // next one is still made; the property is looked up anew, a callback may remove it.
    // A block, so the names of one evaluation never meet those of the next.
    script += "]; for (let at = 0; at < values.length; at++) { try { ";
    append_call_or_warning(script, nullptr, id, [](std::string& into) { into += "values[at]"; });
    script +=
        " } catch (error) { typeof reportError === \"function\" ? reportError(error) : "
        "setTimeout(() => { throw error }) } } } else { for (let at = 0; at < ";
    // Elsewhere each value finds no callback, as it would from a script of its own.
    script += std::to_string(json_values.size());
    script += "; at++) { ";
    append_missing_callback_warning(script, id);
    script += " } }";
    return script;
}

std::string joined_scripts(std::span<const std::string> scripts) {
    if (scripts.size() == 1) return scripts.front();
    // A line break before each closing brace: a script may end in a line comment.
    static constexpr std::string_view OPEN = "try {\n";
    static constexpr std::string_view CLOSE =
        "\n} catch (error) { typeof reportError === \"function\" ? reportError(error) : "
        "setTimeout(() => { throw error }) }\n";
    std::size_t size = 0;
    for (const std::string& script : scripts) size += OPEN.size() + script.size() + CLOSE.size();
    std::string joined;
    joined.reserve(size);
    for (const std::string& script : scripts) {
        joined += OPEN;
        joined += script;
        joined += CLOSE;
    }
    return joined;
}

std::string console_error_script(std::string_view text) {
    return "console.error(" + json_text(std::string(text)) + ")";
}

}  // namespace zelvarion::bridge
