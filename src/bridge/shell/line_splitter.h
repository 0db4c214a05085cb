// How a child's output stream becomes lines: within the bytes of one read, a line ends after
// the first line feed, or, when that data holds none, after the first carriage return; the
// terminator stays part of the line. Bytes without a terminator wait for the next read.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zelvarion::bridge {

// The size of one read of a child's output.
inline constexpr std::size_t OUTPUT_READ_SIZE = 8192;

class LineSplitter {
  public:
    using LineSink = std::function<void(std::string line)>;

    // The bytes of one read; each line it completes goes to the sink, in order.
    void feed(std::string_view read, const LineSink& sink);
    // At the end of the stream: the bytes that never got a terminator, if any.
    std::optional<std::string> finish();

  private:
    std::string pending_;
};

}  // namespace zelvarion::bridge
