// The console log: each line handed on whole, with its line feed, to one writer.
#pragma once

#include <functional>
#include <string_view>

namespace zelvarion {

class ConsoleLog {
  public:
    using Writer = std::function<void(std::string_view)>;
    explicit ConsoleLog(Writer writer) : writer_(std::move(writer)) {}

    void line(std::string_view text) const;

  private:
    Writer writer_;
};

}  // namespace zelvarion
