#include "platform/print_hold_back.h"

#include <algorithm>

namespace zelvarion::webview {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds FIRST_HOLD{2000};
constexpr milliseconds LONGEST_HOLD{32000};
// Dismissals in a row that are each held back for the first hold; each one after doubles it.
constexpr int EVEN_DISMISSALS = 3;

}  // namespace

milliseconds print_hold(int dismissals) {
    if (dismissals <= 0) return milliseconds{0};
    const int doublings = std::clamp(dismissals - EVEN_DISMISSALS, 0, 4);
    return std::min(FIRST_HOLD * (1 << doublings), LONGEST_HOLD);
}

bool PrintHoldBack::opens(PrintAsker asker, Clock::time_point now) const {
    if (asker == PrintAsker::User || dismissals_ == 0) return true;
    if (!told_) return false;
    return now - *told_ >= print_hold(dismissals_);
}

void PrintHoldBack::dismissed() {
    ++dismissals_;
    told_.reset();
}

void PrintHoldBack::page_told(Clock::time_point now) {
    if (dismissals_ > 0 && !told_) told_ = now;
}

void PrintHoldBack::printed() {
    dismissals_ = 0;
    told_.reset();
}

}  // namespace zelvarion::webview
