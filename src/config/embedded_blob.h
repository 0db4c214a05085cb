// One file compiled into the program: the tables are generated at build time from files of
// the source tree (see cmake/embed_files.cmake).
#pragma once

#include <span>
#include <string_view>

namespace zelvarion::config {

struct EmbeddedBlob {
    std::string_view key;
    std::span<const unsigned char> bytes;
};

namespace generated {

// Key "/index.html" and, in test builds, the extra test pages; each Brotli-compressed.
std::span<const EmbeddedBlob> embedded_page_table();

// Key "/icon-256.png": the PNG as it is.
std::span<const EmbeddedBlob> embedded_icon_table();

}  // namespace generated
}  // namespace zelvarion::config
