// The stand-in runtime's connection to the Chromium driver on the Linux side: one loopback TCP
// connection, one JSON object a line, a line with "bytes": N followed by N raw bytes. A thread of
// its own reads; what it read is handed to the thread that opened the link, through that
// thread's messages, as the runtime raises its events on the program's UI thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "stand_in_json.h"

namespace stand_in {

struct DriverMessage {
    std::optional<JsonObject> fields;  // nothing where the line was no JSON object
    std::string line;
    std::string bytes;
};

struct LinkHandlers {
    std::function<void(DriverMessage&)> message;
    // Once per connection, when the driver closed it or it broke.
    std::function<void()> closed;
};

// Connects to "host:port" and says hello; false where no driver answers. Called on the thread
// that is to hear the driver; a link open already is closed first.
bool open_link(const std::string& address, LinkHandlers handlers);

bool link_is_open();

// One message, whole, in order with every other: sends from any thread are serialized.
void send_to_driver(const std::string& line, std::string_view bytes = {});

// Ends the connection; nothing more it brought is handed on.
void close_link();

}  // namespace stand_in
