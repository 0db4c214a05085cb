#include "bridge/shell/child_stream.h"

#include <array>
#include <span>
#include <vector>

#include "bridge/answer_script.h"
#include "bridge/shell/line_splitter.h"

namespace zelvarion::bridge {
namespace {

constexpr std::string_view event_name(OutputKind kind) {
    switch (kind) {
        case OutputKind::Stdout:
            return "Stdout";
        case OutputKind::Stderr:
            return "Stderr";
        case OutputKind::Error:
            return "Error";
        case OutputKind::Terminated:
            break;
    }
    return "Terminated";
}

// Bytes an event costs beyond its text, so a flood of empty lines is bounded too.
constexpr std::size_t EVENT_OVERHEAD = 48;

// A read that keeps failing would otherwise report without end.
constexpr int MAX_READ_FAILURES_IN_A_ROW = 16;

}  // namespace

std::string output_event_json(const OutputEvent& event) {
    Json value = Json::object();
    value["event"] = std::string(event_name(event.kind));
    if (event.kind == OutputKind::Terminated) {
        Json payload = Json::object();
        payload["code"] = event.exit.code ? Json(*event.exit.code) : Json(nullptr);
        payload["signal"] = event.exit.signal ? Json(*event.exit.signal) : Json(nullptr);
        value["payload"] = std::move(payload);
    } else {
        value["payload"] = event.text;
    }
    return json_text(value);
}

OutputEvent line_event(OutputKind stream, std::string line,
                       const std::optional<TextEncoding>& encoding) {
    if (encoding) return OutputEvent{stream, decode_with_encoding(*encoding, line), {}};
    auto checked = decode_strict_utf8(line);
    if (!checked) return OutputEvent{OutputKind::Error, std::move(checked.error()), {}};
    return OutputEvent{stream, std::move(*checked), {}};
}

ChildStream::ChildStream(std::shared_ptr<BridgeHost> host, WindowId window, DocumentStamp document,
                         std::uint64_t callback, std::optional<TextEncoding> encoding)
    : host_(std::move(host)),
      window_(window),
      document_(std::move(document)),
      callback_(callback),
      encoding_(encoding) {}

void ChildStream::start_reading(os::OwnedHandle output, os::OwnedHandle errors,
                                std::shared_ptr<RunningChild> child, std::function<void()> ended) {
    auto self = shared_from_this();
    // The shared_ptr keeps the lambda copyable around a handle that is moved, and self keeps the
    // stream alive while the thread's function exists.
    host_->run_on_own_thread([self, stream = std::make_shared<os::OwnedHandle>(std::move(output))] {
        self->read_stream(*stream, OutputKind::Stdout);
    });
    host_->run_on_own_thread([self, stream = std::make_shared<os::OwnedHandle>(std::move(errors))] {
        self->read_stream(*stream, OutputKind::Stderr);
    });
    host_->run_on_own_thread([self, child = std::move(child), ended = std::move(ended)] {
        self->wait_for_end(child, ended);
    });
}

void ChildStream::start_forwarding(std::function<void()> before_terminated) {
    bool submit = false;
    {
        const std::lock_guard lock(mutex_);
        before_terminated_ = std::move(before_terminated);
        forwarding_allowed_ = true;
        // Events pushed before this point submitted no task, so they are claimed here; with an
        // empty queue the next push() claims instead.
        submit = claim_forwarding();
    }
    if (submit) submit_forwarding();
}

bool ChildStream::claim_forwarding() {
    if (!forwarding_allowed_ || forwarding_ || queue_.empty()) return false;
    // Set under the same lock as the check, so two pushes cannot both submit. One task at a time
    // keeps the events in order and lets forward() use window_gone_ without the lock.
    forwarding_ = true;
    return true;
}

void ChildStream::submit_forwarding() {
    host_->run_in_background([self = shared_from_this()] { self->forward(); });
}

void ChildStream::read_stream(const os::OwnedHandle& stream, OutputKind kind) {
    LineSplitter splitter;
    std::array<char, OUTPUT_READ_SIZE> buffer;
    const auto deliver = [&](std::string line) {
        push(line_event(kind, std::move(line), encoding_), true, false);
    };
    int failures = 0;
    while (true) {
        const auto got = os::read_some(stream, buffer);
        if (!got) {
            push(OutputEvent{OutputKind::Error, got.error(), {}}, true, false);
            // Every failure is reported; a successful read resets the count, and the sixteenth
            // failure in a row ends this reader.
            if (++failures >= MAX_READ_FAILURES_IN_A_ROW) break;
            continue;
        }
        failures = 0;
        if (*got == 0) break;
        splitter.feed(std::string_view(buffer.data(), *got), deliver);
    }
    if (auto rest = splitter.finish()) deliver(std::move(*rest));
    const std::lock_guard lock(mutex_);
    // Counted down after the last line is queued, so the final event cannot overtake output.
    --readers_left_;
    changed_.notify_all();
}

void ChildStream::wait_for_end(const std::shared_ptr<RunningChild>& child,
                               const std::function<void()>& ended) {
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return readers_left_ == 0; });
    }
    const auto exit = child->wait();
    if (ended) ended();
    // A failed wait ends the stream with an Error event instead. Neither form waits for room, and
    // with both readers done nothing is queued after it.
    push(exit ? OutputEvent{OutputKind::Terminated, {}, *exit}
              : OutputEvent{OutputKind::Error, exit.error(), {}},
         false, true);
}

void ChildStream::push(OutputEvent event, bool may_wait, bool final) {
    std::string text = output_event_json(event);
    std::unique_lock lock(mutex_);
    if (may_wait) {
        // Tested before the new text is added, so the queue may pass the limit by what is admitted
        // last; a text of 100 bytes counts as 148.
        changed_.wait(lock, [&] { return queued_bytes_ < MAX_QUEUED_OUTPUT; });
    }
    queued_bytes_ += text.size() + EVENT_OVERHEAD;
    queue_.push_back(std::move(text));
    finished_ = final;
    changed_.notify_all();
    const bool submit = claim_forwarding();
    lock.unlock();
    if (submit) submit_forwarding();
}

void ChildStream::forward() {
    std::vector<std::string> batch;
    while (true) {
        bool last = false;
        std::function<void()> before_terminated;
        {
            const std::lock_guard lock(mutex_);
            std::size_t size = 0;
            while (!queue_.empty() && (batch.empty() || size < MAX_DELIVERY_SIZE)) {
                size += queue_.front().size();
                queued_bytes_ -= queue_.front().size() + EVENT_OVERHEAD;
                batch.push_back(std::move(queue_.front()));
                queue_.pop_front();
            }
            if (batch.empty()) {
                // The next event submits a new task; this worker goes back to the pool.
                forwarding_ = false;
                return;
            }
            last = finished_ && queue_.empty();
            if (last) before_terminated = std::move(before_terminated_);
            changed_.notify_all();
        }
        if (before_terminated) before_terminated();
        // A window that is gone stays gone: its events are dropped, the program runs on and is
        // still ended with the shell.
        if (!window_gone_) {
            window_gone_ = !host_->evaluate_script_and_wait(
                window_, answer_batch_script(document_, callback_, batch));
        }
        batch.clear();
    }
}

}  // namespace zelvarion::bridge
