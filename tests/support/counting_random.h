// A random source for tests and fuzz targets that gives the same bytes in every run: draw n
// fills byte i with a value of n and i, so every draw differs and a caller can redo one (the
// bridge's key and names are then known in advance).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zelvarion::test_support {

class CountingRandom {
  public:
    bool operator()(std::span<std::uint8_t> out) {
        for (std::size_t at = 0; at < out.size(); ++at) {
            out[at] = static_cast<std::uint8_t>(draws_ * 31 + at * 7 + 1);
        }
        ++draws_;
        return true;
    }

  private:
    unsigned draws_ = 0;
};

}  // namespace zelvarion::test_support
