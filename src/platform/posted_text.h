// A text a page posted, held in the buffer the web view handed over. A post may be tens of
// megabytes: it is read on a worker, and copying it first would cost the event loop as much.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvarion::webview {

class PostedText {
  public:
    using Release = void (*)(void*);

    // Views bytes [bytes, bytes + size), which owner keeps; owner is given back with release.
    PostedText(const char* bytes, std::size_t size, void* owner, Release release)
        : owner_(owner, release), bytes_(bytes), size_(size) {}

    // A copy of text, for texts that come from elsewhere.
    explicit PostedText(std::string_view text)
        : owner_(new char[text.size()], [](void* bytes) { delete[] static_cast<char*>(bytes); }),
          bytes_(static_cast<const char*>(owner_.get())),
          size_(text.size()) {
        if (!text.empty()) std::memcpy(owner_.get(), text.data(), text.size());
    }

    std::string_view view() const { return {bytes_, size_}; }
    std::size_t size() const { return size_; }

    // The address of the document that posted the text, where the web view names it (messages
    // are not ordered with navigations, so the window's committed document alone may be
    // another than the sender).
    void set_sender(std::string url) { sender_ = std::move(url); }
    const std::optional<std::string>& sender() const { return sender_; }

    // The paths of files the page sent along with the text (WebView2's additional objects).
    void set_files(std::vector<std::string> paths) { files_ = std::move(paths); }
    std::vector<std::string> take_files() { return std::move(files_); }

  private:
    std::unique_ptr<void, Release> owner_;
    const char* bytes_;
    std::size_t size_;
    std::optional<std::string> sender_;
    std::vector<std::string> files_;
};

}  // namespace zelvarion::webview
