// What becomes of a page's request for a new window (a link with target "_blank", window.open):
// no window of the program ever appears. A request that a user's click or key started, for an
// address the open pattern allows, goes to the user's default browser instead, as desktop
// programs on a web view do; any other is dropped. Only the engine's own word on the user's
// gesture counts, so a page cannot open anything by itself, whatever it posts.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "bridge/shell/shell_scope.h"

namespace zelvarion::shell {

bool opens_in_default_browser(std::string_view url, bool user_gesture,
                              const bridge::OpenPattern& pattern);

class NewWindowLinks {
  public:
    struct Ports {
        std::function<std::expected<void, std::string>(const std::string& link)> open_with_default;
        std::function<void(std::function<void()>)> start_worker;
    };

    NewWindowLinks(bridge::OpenPattern pattern, Ports ports)
        : pattern_(std::move(pattern)), ports_(std::move(ports)) {}

    // Event-loop thread. The link is handed to the system on a worker, which may take its time
    // to start the browser; the loop goes on meanwhile.
    void requested(std::string_view url, bool user_gesture) const;

  private:
    bridge::OpenPattern pattern_;
    Ports ports_;
};

}  // namespace zelvarion::shell
