// The bridge's JSON values keep the order of object keys as the page wrote them, so a payload
// passed on to another page arrives as it was sent.
#pragma once

#include <nlohmann/json.hpp>

namespace zelvarion::bridge {

using Json = nlohmann::ordered_json;

}  // namespace zelvarion::bridge
