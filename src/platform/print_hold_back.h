// When a print request opens the print dialog: a page that asks again as soon as the user has
// dismissed the dialog (from its afterprint, in a loop) is held back for a while, as browsers
// hold back a page that prints in a loop, so the user can get away from it. The user's own
// request (the print key) always opens the dialog.
#pragma once

#include <chrono>
#include <optional>

namespace zelvarion::webview {

enum class PrintAsker { User, Page };

// How long a page's requests are held back once the user has dismissed the dialog this many
// times in a row without printing: a few seconds at first, longer for a page that keeps at it,
// never more than half a minute. Nothing before the first dismissal.
std::chrono::milliseconds print_hold(int dismissals);

// One window's state; the event loop's thread only.
class PrintHoldBack {
  public:
    using Clock = std::chrono::steady_clock;

    // Whether a request asked at now opens the dialog.
    bool opens(PrintAsker asker, Clock::time_point now) const;
    // The user closed the dialog without printing; the page is told so next. A page's request
    // before it has been told is its answer to the dismissal, and is held back.
    void dismissed();
    // The page has been told that the dialog closed: the hold runs from here.
    void page_told(Clock::time_point now);
    // The user printed: the page is no longer held back.
    void printed();

  private:
    int dismissals_ = 0;
    std::optional<Clock::time_point> told_;  // empty while the page is being told
};

}  // namespace zelvarion::webview
