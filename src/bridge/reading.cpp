#include "bridge/reading.h"

#include <array>
#include <limits>

#include "bridge/document_stamp.h"
#include "bridge/json_reader.h"

namespace zelvarion::bridge {

namespace {

using json = Json;

// How a value is named in a type complaint: "string \"x\"", "integer `-1`", "map", ...
std::string describe(const json& value) {
    // Scalars are shown with their value, but arrays and objects only by kind, so a complaint does
    // not grow with their contents.
    switch (value.type()) {
        case json::value_t::null:
            return "null";
        case json::value_t::boolean:
            return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
        case json::value_t::number_float:
            return (value.is_number_float() ? "floating point `" : "integer `") +
                   value.dump(-1, ' ', false, json::error_handler_t::replace) + "`";
        case json::value_t::string:
            // dump adds the quotes and escapes. With the replace handler, bytes that are not UTF-8
            // become replacement characters; the default handler would throw while a failure is
            // being described.
            return "string " + value.dump(-1, ' ', false, json::error_handler_t::replace);
        case json::value_t::array:
            return "sequence";
        case json::value_t::object:
            return "map";
        // Reached by the library's binary and discarded kinds.
        default:
            return "unexpected value";
    }
}

}  // namespace

ReadFailure missing_field(std::string_view field) {
    return ReadFailure{"missing field `" + std::string(field) + "`", std::nullopt};
}

// For field "cmd" holding 5 and expected "a string", the text is: invalid type: integer `5`,
// expected a string for field `cmd`.
ReadFailure invalid_type(std::string_view field, const json& value, std::string_view expected) {
    std::string text = "invalid type: " + describe(value) + ", expected ";
    text.append(expected);
    text += " for field `";
    text.append(field);
    text += "`";
    return ReadFailure{std::move(text), std::nullopt};
}

// A null pointer means the key is absent; a JSON null is found and gives a pointer to it. The
// pointer leads into the object and must not be used after fields are added or erased.
const json* find_field(const json& object, std::string_view field) {
    const auto found = object.find(field);
    return found == object.end() ? nullptr : &*found;
}

// For "x" with "a" and "b" accepted, the text is: unknown variant `x`, expected one of `a`, `b`.
// The bare name is returned as well, so callers need not parse the text.
ReadFailure unknown_variant(std::string_view name, std::span<const std::string_view> accepted) {
    std::string text = "unknown variant `";
    text.append(name);
    text += "`, expected one of ";
    for (std::size_t at = 0; at < accepted.size(); ++at) {
        text += (at == 0 ? "`" : ", `");
        text.append(accepted[at]);
        text += "`";
    }
    return ReadFailure{std::move(text), std::string(name)};
}

// The result is the failure, so nullopt means success and a caller's "if" on it enters the error
// path. It has no field name, as it serves values that are not looked up by key.
std::optional<ReadFailure> expect_object(const json& value, std::string_view what) {
    if (value.is_object()) {
        return std::nullopt;
    }
    std::string text = "invalid type: " + describe(value) + ", expected ";
    text.append(what);
    return ReadFailure{std::move(text), std::nullopt};
}

// The match is exact, including case. A missing or non-string field fails in read_string, without
// an unknown_variant, so callers can tell it from a refused name.
Read<std::string> read_variant(const json& object, std::string_view field,
                               std::span<const std::string_view> accepted) {
    auto name = read_string(object, field);
    if (!name) {
        return name;
    }
    for (const auto candidate : accepted) {
        if (candidate == *name) {
            return name;
        }
    }
    return std::unexpected(unknown_variant(*name, accepted));
}

Read<std::string> read_string(const json& object, std::string_view field) {
    const json* value = find_field(object, field);
    if (value == nullptr) {
        return std::unexpected(missing_field(field));
    }
    if (!value->is_string()) {
        return std::unexpected(invalid_type(field, *value, "a string"));
    }
    return value->get<std::string>();
}

// An absent field and a null one both give an empty optional, while any other type is a failure.
// An empty string counts as present.
Read<std::optional<std::string>> read_optional_string(const json& object, std::string_view field) {
    const json* value = find_field(object, field);
    if (value == nullptr || value->is_null()) {
        return std::optional<std::string>{};
    }
    if (!value->is_string()) {
        return std::unexpected(invalid_type(field, *value, "a string or null"));
    }
    return std::optional<std::string>{value->get<std::string>()};
}

Read<std::uint64_t> read_unsigned(const json& object, std::string_view field) {
    const json* value = find_field(object, field);
    if (value == nullptr) {
        return std::unexpected(missing_field(field));
    }
    // Tested first because is_number_integer is true for unsigned values too, and one above the
    // signed 64-bit maximum would turn negative in the branch below. That branch serves
    // non-negative numbers stored as signed; 7.0 is stored as floating point and is refused.
    if (value->is_number_unsigned()) {
        return value->get<std::uint64_t>();
    }
    if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
        return static_cast<std::uint64_t>(value->get<std::int64_t>());
    }
    return std::unexpected(invalid_type(field, *value, "a non-negative integer"));
}

Read<std::int32_t> read_int32(const json& object, std::string_view field) {
    const json* value = find_field(object, field);
    if (value == nullptr) {
        return std::unexpected(missing_field(field));
    }
    // Accepts signed and unsigned storage, but not 5.0, which fails as a wrong type and not as out
    // of range.
    if (!value->is_number_integer()) {
        return std::unexpected(invalid_type(field, *value, "i32"));
    }
    // The comparison follows the stored form: 18446744073709551615 read as signed would become -1
    // and pass. 2147483647 fits, while 2147483648 gets the "invalid value" text below.
    const bool fits =
        value->is_number_unsigned()
            ? value->get<std::uint64_t>() <= std::numeric_limits<std::int32_t>::max()
            : value->get<std::int64_t>() >= std::numeric_limits<std::int32_t>::min() &&
                  value->get<std::int64_t>() <= std::numeric_limits<std::int32_t>::max();
    if (!fits) {
        return std::unexpected(ReadFailure{"invalid value: " + describe(*value) +
                                               ", expected i32 for field `" + std::string(field) +
                                               "`",
                                           std::nullopt});
    }
    // Within the i32 range the signed read is exact for either stored form.
    return static_cast<std::int32_t>(value->get<std::int64_t>());
}

// Absent and null are alike here, so a caller can apply its own default; 0, 1 and "true" are
// refused.
Read<std::optional<bool>> read_optional_bool(const json& object, std::string_view field) {
    const json* value = find_field(object, field);
    if (value == nullptr || value->is_null()) {
        return std::optional<bool>{};
    }
    if (!value->is_boolean()) {
        return std::unexpected(invalid_type(field, *value, "a boolean"));
    }
    return std::optional<bool>{value->get<bool>()};
}

// Returns a pointer into the given object, not a copy, so the result is bound to that object's
// life.
Read<const json*> read_object(const json& object, std::string_view field) {
    const json* value = find_field(object, field);
    if (value == nullptr) {
        return std::unexpected(missing_field(field));
    }
    if (!value->is_object()) {
        return std::unexpected(invalid_type(field, *value, "an object"));
    }
    return value;
}

std::expected<Request, std::string> parse_request(std::string_view text) {
    // What a page emits is only passed on to pages; read, it would be built only to be written
    // out again.
    static constexpr std::array<std::string_view, 2> PASSED_ON = {"message", "payload"};
    auto read = read_json(text, PASSED_ON);
    if (!read) {
        return std::unexpected(std::move(read.error()));
    }
    json& value = *read;
    if (auto not_object = expect_object(value, "a request object")) {
        return std::unexpected(std::move(not_object->text));
    }
    Request request;
    auto cmd = read_string(value, "cmd");
    if (!cmd) {
        return std::unexpected(std::move(cmd.error().text));
    }
    request.cmd = std::move(*cmd);
    auto callback = read_unsigned(value, "callback");
    if (!callback) {
        return std::unexpected(std::move(callback.error().text));
    }
    request.callback = *callback;
    auto error = read_unsigned(value, "error");
    if (!error) {
        return std::unexpected(std::move(error.error().text));
    }
    request.error = *error;
    // The optional fields are strings when present; null is a wrong type, not an absence.
    for (const auto& [field, target] :
         {std::pair{std::string_view("__kovraModule"), &request.module},
          std::pair{std::string_view("__KOVRA_INVOKE_KEY__"), &request.invoke_key},
          std::pair{DOCUMENT_FIELD, &request.document}}) {
        if (const json* present = find_field(value, field)) {
            if (!present->is_string()) {
                return std::unexpected(invalid_type(field, *present, "a string").text);
            }
            *target = present->get<std::string>();
        }
    }
    // The rest of the object are the arguments, in the page's order; taking the envelope out
    // costs a few scans, where copying the rest key by key would cost a scan per key.
    for (const std::string_view field :
         {std::string_view("cmd"), std::string_view("callback"), std::string_view("error"),
          std::string_view("__kovraModule"), std::string_view("__KOVRA_INVOKE_KEY__"),
          DOCUMENT_FIELD}) {
        value.erase(std::string(field));
    }
    request.arguments = std::move(value);
    return request;
}

}  // namespace zelvarion::bridge
