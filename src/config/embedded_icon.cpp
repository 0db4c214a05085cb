/*
 * Looks the icon up by its exact key in the generated table; without that key the span is empty.
 */
#include "config/embedded_icon.h"

#include "config/embedded_blob.h"

namespace zelvarion::config {

std::span<const unsigned char> embedded_icon_png() {
    for (const EmbeddedBlob& blob : generated::embedded_icon_table()) {
        if (blob.key == "/icon-256.png") return blob.bytes;
    }
    return {};
}

}  // namespace zelvarion::config
