#include "downloads/download_body.h"

namespace zelvarion::downloads {

bool body_cut_short(const BodyReceipt& receipt) {
    if (receipt.announced_length == 0 || receipt.content_coded) return false;
    return receipt.received < receipt.announced_length;
}

}  // namespace zelvarion::downloads
