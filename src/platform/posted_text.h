// A text a page posted, held in the buffer the web view handed over. A post may be tens of
// megabytes: it is read on a worker, and copying it first would cost the event loop as much.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace zelvarion::webview {

class PostedText {
  public:
    using Release = void (*)(char*);

    // Takes bytes [bytes, bytes + size), given back with release.
    PostedText(char* bytes, std::size_t size, Release release)
        : bytes_(bytes, release), size_(size) {}

    // A copy of text, for texts that come from elsewhere.
    explicit PostedText(std::string_view text)
        : bytes_(new char[text.size()], [](char* bytes) { delete[] bytes; }), size_(text.size()) {
        if (!text.empty()) std::memcpy(bytes_.get(), text.data(), text.size());
    }

    std::string_view view() const { return {bytes_.get(), size_}; }
    std::size_t size() const { return size_; }

  private:
    std::unique_ptr<char, Release> bytes_;
    std::size_t size_;
};

}  // namespace zelvarion::webview
