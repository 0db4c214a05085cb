// Module Window: "createWebview" reads a window record and has the shell make the window;
// "manage" reads the page's payload for each of the 54 types into a typed window
// operation, has the shell carry it out on the event loop and answers its result as JSON.
#pragma once

#include <memory>

#include "bridge/modules.h"
#include "config/window_record.h"

namespace zelvarion::bridge {

// The operation a "manage" request names; fails with the reading texts on a bad payload.
Read<webview::WindowOperation> read_window_operation(std::string_view type, const Json& manage);

Json window_answer_json(const webview::WindowAnswer& answer);

// Makes a window from a page's record on the event loop, or fails with the window layer's or
// the label-taken text.
using WindowFactory = std::function<std::expected<void, std::string>(config::WindowRecord)>;

ModuleReader window_module_reader(std::shared_ptr<BridgeHost> host, WindowFactory make_window);

}  // namespace zelvarion::bridge
