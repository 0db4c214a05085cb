// Whether a download's body arrived whole, judged from what the answer announced.
#pragma once

#include <cstdint>

namespace zelvarion::downloads {

// What the answer said of its body, and how much of it arrived.
struct BodyReceipt {
    std::uint64_t received = 0;          // bytes written to the file
    std::uint64_t announced_length = 0;  // Content-Length; 0 when the answer gave none
    bool content_coded = false;          // a Content-Encoding other than identity: the length
                                         // counts coded bytes, the file holds decoded ones
};

// True when the connection ended before the announced length arrived. The engine finishes such
// a download as if it were whole; a file cut short must not be kept as the export.
bool body_cut_short(const BodyReceipt& receipt);

}  // namespace zelvarion::downloads
