#include "downloads/response_kind.h"

#include <algorithm>
#include <array>
#include <string>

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

bool engine_shows_type(std::string_view media_type) {
    std::string type(media_type.substr(0, media_type.find(';')));
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.pop_back();
    std::ranges::transform(type, type.begin(),
                           [](char c) { return c >= 'A' && c <= 'Z' ? c | 0x20 : c; });
    constexpr std::array<std::string_view, 4> families = {"text/", "image/", "audio/", "video/"};
    if (std::ranges::any_of(families,
                            [&](std::string_view family) { return type.starts_with(family); })) {
        return true;
    }
    constexpr std::array<std::string_view, 8> documents = {
        "application/xhtml+xml",  "application/xml",          "application/json",
        "application/javascript", "application/pdf",          "application/rss+xml",
        "application/atom+xml",   "multipart/x-mixed-replace"};
    return std::ranges::find(documents, type) != documents.end();
}

}  // namespace zelvarion::downloads
