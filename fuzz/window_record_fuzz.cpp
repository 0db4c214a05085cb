// A window description as a page sends it with "createWebview": the bridge's JSON reader, then
// the window record reader and what the shell asks of a record before it opens the window.
//
// Input: the JSON text of the options object.

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "bridge/json_reader.h"
#include "config/page_source.h"
#include "config/window_record.h"

namespace {

using namespace zelvarion;

void check(bool holds) {
    if (!holds) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto value = bridge::read_json(input);
    if (!value) return 0;
    const nlohmann::json options(*value);
    const auto record = config::read_window_record(options);
    if (!record) {
        check(!record.error().empty());
        return 0;
    }
    // A record is read only from an object with a label; its pairs apply only when whole.
    check(options.is_object());
    check(initial_position(*record).has_value() == (record->x && record->y));
    check(minimum_size(*record).has_value() == (record->min_width && record->min_height));
    check(maximum_size(*record).has_value() == (record->max_width && record->max_height));
    (void)config::theme_from_text(record->title);
    (void)config::theme_from_text(record->label);
    check(config::is_absolute_address(config::window_start_address(record->url)));
    return 0;
}
