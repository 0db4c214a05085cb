#include "downloads/response_kind.h"

#include <algorithm>

namespace zelvarion::downloads {

bool asks_to_be_saved(std::string_view content_disposition) {
    std::string_view kind = content_disposition.substr(0, content_disposition.find(';'));
    while (!kind.empty() && (kind.front() == ' ' || kind.front() == '\t')) kind.remove_prefix(1);
    while (!kind.empty() && (kind.back() == ' ' || kind.back() == '\t')) kind.remove_suffix(1);
    constexpr std::string_view attachment = "attachment";
    return kind.size() == attachment.size() &&
           std::equal(kind.begin(), kind.end(), attachment.begin(),
                      [](char a, char b) { return (a | 0x20) == b; });
}

}  // namespace zelvarion::downloads
