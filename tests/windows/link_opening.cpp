// Opens a link through the Win32 layer as "open" does once the link passed its checks: "open
// LINK" with the desktop's handler of its scheme, "with NAME LINK" with the program of that name.
// Prints "opened" or the failure's text; the arguments are read as the program reads its own,
// so every character arrives.
#include <cstdio>
#include <string>

#include "platform/os.h"
#include "platform/webview.h"

int main(int argc, char** argv) {
    using namespace zelvarion;
    const std::vector<std::string> arguments = os::program_arguments(argc, argv);
    std::expected<void, std::string> opened = std::unexpected(std::string("usage"));
    if (arguments.size() == 2 && arguments[0] == "open") {
        opened = webview::open_with_default_handler(arguments[1]);
    } else if (arguments.size() == 3 && arguments[0] == "with") {
        opened = *webview::open_with_named_program(arguments[1], arguments[2]);
    }
    std::fputs(opened ? "opened" : opened.error().c_str(), stdout);
    return opened ? 0 : 1;
}
