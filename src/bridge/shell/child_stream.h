// The output of a program started with "execute", on its way to the page: two readers split
// standard output and standard error into lines and decode them, a waiting thread adds the
// end, and a forwarding task delivers the events to the page's callback in the order made. The
// forwarding task runs only while events wait: a silent program costs no worker of the pool.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "bridge/bridge_host.h"
#include "bridge/document_stamp.h"
#include "bridge/shell/page_processes.h"
#include "bridge/shell/text_decoding.h"
#include "platform/os.h"

namespace zelvarion::bridge {

enum class OutputKind { Stdout, Stderr, Error, Terminated };

struct OutputEvent {
    OutputKind kind = OutputKind::Stdout;
    std::string text;    // the line, or the failure's description
    os::ChildExit exit;  // Terminated
};

// {"event": "Stdout", "payload": "line\n"}, {"event": "Terminated", "payload": {"code": 0,
// "signal": null}}
std::string output_event_json(const OutputEvent& event);

// A line as the page gets it: decoded with the encoding, or checked as strict UTF-8 (an invalid
// line becomes an Error event with the decoder's description).
OutputEvent line_event(OutputKind stream, std::string line,
                       const std::optional<TextEncoding>& encoding);

// Output not yet taken by the forwarding task beyond this many bytes holds the readers back,
// and with them the program, so memory follows what the page has not received, not the total.
inline constexpr std::size_t MAX_QUEUED_OUTPUT = std::size_t{4} << 20;
// One evaluation carries at most about this much output.
inline constexpr std::size_t MAX_DELIVERY_SIZE = std::size_t{1} << 20;

class ChildStream : public std::enable_shared_from_this<ChildStream> {
  public:
    // The events go to the callback of the document that started the program, and to no
    // page that replaced it.
    ChildStream(std::shared_ptr<BridgeHost> host, WindowId window, DocumentStamp document,
                std::uint64_t callback, std::optional<TextEncoding> encoding);

    // Starts the two readers and the waiting thread. ended runs once the program's end has
    // been observed, before the Terminated event is queued.
    void start_reading(os::OwnedHandle output, os::OwnedHandle errors,
                       std::shared_ptr<RunningChild> child, std::function<void()> ended);
    // Lets events go to the page from now on; before_terminated runs just before the
    // Terminated event is delivered.
    void start_forwarding(std::function<void()> before_terminated);

  private:
    void read_stream(const os::OwnedHandle& stream, OutputKind kind);
    void wait_for_end(const std::shared_ptr<RunningChild>& child,
                      const std::function<void()>& ended);
    // Delivers what waits, until nothing does.
    void forward();
    // Starts a forwarding task unless one runs or forwarding has not started. Under the lock;
    // true when the caller must submit one.
    bool claim_forwarding();
    void submit_forwarding();
    // Queues an event; line events wait while too much is queued. The final event (Terminated,
    // or the failure of the wait) ends the stream.
    void push(OutputEvent event, bool may_wait, bool final);

    const std::shared_ptr<BridgeHost> host_;
    const WindowId window_;
    const DocumentStamp document_;
    const std::uint64_t callback_;
    const std::optional<TextEncoding> encoding_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> queue_;  // events as JSON texts
    std::size_t queued_bytes_ = 0;
    int readers_left_ = 2;
    bool finished_ = false;  // the Terminated (or final Error) event is queued
    bool forwarding_allowed_ = false;
    bool forwarding_ = false;   // a forwarding task is submitted or running
    bool window_gone_ = false;  // its events are dropped from then on
    std::function<void()> before_terminated_;
};

}  // namespace zelvarion::bridge
