// Reading requests out of JSON: the posted envelope and the fields of module messages.
// Exceptions of the JSON library stop here; everything leaves as a value or a text.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "bridge/json.h"

namespace zelvarion::bridge {

// One posted text, read.
struct Request {
    std::string cmd;
    std::uint64_t callback = 0;
    std::uint64_t error = 0;
    std::optional<std::string> module;      // "__kovraModule"
    std::optional<std::string> invoke_key;  // "__KOVRA_INVOKE_KEY__"
    std::optional<std::string> document;    // "__KOVRA_DOCUMENT__": the sending document's token
    Json arguments = Json::object();        // every other field
};

// Fails with the reader's description (without "JSON error: ") when the text is not a JSON
// object or a field of the envelope is missing or of the wrong type.
std::expected<Request, std::string> parse_request(std::string_view text);

// Why a module message could not be read. unknown_variant is set when a name was not among the
// accepted ones; the dispatch turns some of those into other texts.
struct ReadFailure {
    std::string text;
    std::optional<std::string> unknown_variant;
};

template <typename T>
using Read = std::expected<T, ReadFailure>;

// "unknown variant `x`, expected one of `a`, `b`"
ReadFailure unknown_variant(std::string_view name, std::span<const std::string_view> accepted);

// The field of an object, read as one of the accepted names.
Read<std::string> read_variant(const Json& object, std::string_view field,
                               std::span<const std::string_view> accepted);

Read<std::string> read_string(const Json& object, std::string_view field);
// Absent and null both read as nullopt.
Read<std::optional<std::string>> read_optional_string(const Json& object, std::string_view field);
Read<std::uint64_t> read_unsigned(const Json& object, std::string_view field);
// A signed 32-bit integer.
Read<std::int32_t> read_int32(const Json& object, std::string_view field);
// Absent and null both read as nullopt.
Read<std::optional<bool>> read_optional_bool(const Json& object, std::string_view field);
// "invalid type: <what the value is>, expected <expected> for field `<field>`"
ReadFailure invalid_type(std::string_view field, const Json& value, std::string_view expected);
// "missing field `<field>`"
ReadFailure missing_field(std::string_view field);
// The field, or nullptr when it is absent.
const Json* find_field(const Json& object, std::string_view field);
// The field must hold an object; a reference to it.
Read<const Json*> read_object(const Json& object, std::string_view field);

// The check every reader starts with: the value itself must be an object.
std::optional<ReadFailure> expect_object(const Json& value, std::string_view what);

}  // namespace zelvarion::bridge
