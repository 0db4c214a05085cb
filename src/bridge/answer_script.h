// Scripts that carry values from the shell into a page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "bridge/document_stamp.h"
#include "bridge/json.h"

namespace zelvarion::bridge {

// JSON text without spaces; text that is not UTF-8 becomes U+FFFD instead of an exception.
std::string json_text(const Json& value);

// Above this many bytes an object or array is handed to JSON.parse instead of being written as
// a script literal, which the page parses faster.
inline constexpr std::size_t LITERAL_ANSWER_LIMIT = 10240;
// The JSON.parse form must stay shorter than this (2^30 - 2 bytes).
inline constexpr std::size_t PARSE_FORM_LIMIT = 1073741822;

// A JSON text as a script expression: the text itself, or for a long object or array
// "JSON.parse('...')" with backslashes and single quotes escaped, as long as that form is
// shorter than parse_form_limit.
std::string script_value(std::string_view json, std::size_t parse_form_limit = PARSE_FORM_LIMIT);

// The JSON text as a single-quoted script string, or nullopt when that form would not be
// shorter than parse_form_limit.
std::optional<std::string> single_quoted(std::string_view json,
                                         std::size_t parse_form_limit = PARSE_FORM_LIMIT);

// Calls the page's callback property "_<callback>" with the value, or warns on the console when
// the page no longer has it: when the document is not the stamped one (the page was reloaded or
// left while the command ran), the value is not even read there.
std::string answer_script(const DocumentStamp& to, std::uint64_t callback, const Json& value);

// One evaluation for several answers to the same callback: the page sees the same calls, in the
// same order, as from one answer_script per value. The values are JSON texts; one value gives
// exactly answer_script.
std::string answer_batch_script(const DocumentStamp& to, std::uint64_t callback,
                                std::span<const std::string> json_values);

// Several scripts for one window as one evaluation, in their order: each runs as it would in
// an evaluation of its own (its names stay its own), and one that throws is reported and the
// next still runs. One script gives itself.
std::string joined_scripts(std::span<const std::string> scripts);

// console.error(<text as a JSON string>)
std::string console_error_script(std::string_view text);

}  // namespace zelvarion::bridge
