// Module Window: "manage" reads the page's payload for each of the 54 types into a typed window
// operation, has the shell carry it out on the event loop and answers its result as JSON.
#pragma once

#include <memory>

#include "bridge/modules.h"

namespace zelvarion::bridge {

// The operation a "manage" request names; fails with the reading texts on a bad payload.
Read<webview::WindowOperation> read_window_operation(std::string_view type, const Json& manage);

Json window_answer_json(const webview::WindowAnswer& answer);

ModuleReader window_module_reader(std::shared_ptr<BridgeHost> host);

}  // namespace zelvarion::bridge
