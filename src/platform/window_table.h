// The windows a shell has open, in the order they were made: found by id or label, one label
// each, and the last one to go ends the running event loop. Both backends keep their windows
// here; a window type needs an `id` and a `label`.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/webview.h"

namespace zelvarion::webview {

template <typename Window>
class WindowTable {
  public:
    // quit_loop ends the event loop that run() runs.
    explicit WindowTable(std::function<void()> quit_loop) : quit_loop_(std::move(quit_loop)) {}

    // The refusal of a label an open window has; the bridge checks first, this keeps the
    // table's one rule even for a caller that did not.
    std::optional<std::string> label_refusal(std::string_view label) const {
        if (!find(label)) return std::nullopt;
        return "a window with label `" + std::string(label) + "` already exists";
    }

    // An id no window of this table has had or will have.
    WindowId new_id() { return next_id_++; }

    // Takes the window in under its id, which came from new_id().
    Window& add(std::unique_ptr<Window> window) {
        Window& added = *window;
        windows_.emplace(added.id, std::move(window));
        return added;
    }

    Window* find(WindowId id) const {
        const auto found = windows_.find(id);
        return found == windows_.end() ? nullptr : found->second.get();
    }

    Window* find(std::string_view label) const {
        for (const auto& [id, window] : windows_) {
            if (window->label == label) return window.get();
        }
        return nullptr;
    }

    // The handle on the window of that label, its requests posted to loop.
    std::optional<WindowHandle> handle(std::string_view label,
                                       std::shared_ptr<EventLoop> loop) const {
        const Window* window = find(label);
        if (window == nullptr) return std::nullopt;
        return WindowHandle(std::move(loop), window->id, window->label);
    }

    std::optional<std::string> label_of(WindowId id) const {
        const Window* window = find(id);
        if (window == nullptr) return std::nullopt;
        return window->label;
    }

    std::vector<std::string> labels() const {
        std::vector<std::string> labels;
        for (const auto& [id, window] : windows_) labels.push_back(window->label);
        return labels;
    }

    // The ids as they are now, for a walk whose steps may close windows.
    std::vector<WindowId> ids() const {
        std::vector<WindowId> ids;
        for (const auto& [id, window] : windows_) ids.push_back(id);
        return ids;
    }

    // Every open window, oldest first.
    auto windows() const {
        return windows_ | std::views::values |
               std::views::transform(
                   [](const std::unique_ptr<Window>& w) -> Window& { return *w; });
    }

    bool empty() const { return windows_.empty(); }

    // Takes the window out and hands it to the caller, which decides when it is deleted; null
    // when it is not here. The last window taken out while the loop runs ends the loop.
    std::unique_ptr<Window> forget(WindowId id) {
        const auto found = windows_.find(id);
        if (found == windows_.end()) return nullptr;
        std::unique_ptr<Window> gone = std::move(found->second);
        windows_.erase(found);
        if (windows_.empty() && running_) quit_loop_();
        return gone;
    }

    // Runs the loop until the last window is gone; with none open, the loop is not entered.
    void run(const std::function<void()>& run_loop) {
        if (windows_.empty()) return;
        running_ = true;
        run_loop();
        running_ = false;
    }

  private:
    std::function<void()> quit_loop_;
    std::map<WindowId, std::unique_ptr<Window>> windows_;
    WindowId next_id_ = 1;
    bool running_ = false;
};

}  // namespace zelvarion::webview
