// When a print request opens the dialog: a page that prints again as soon as the user has
// dismissed the dialog is held back for a while, the user never.
#include "platform/print_hold_back.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace zelvarion::webview {
namespace {

using namespace std::chrono_literals;
using Clock = PrintHoldBack::Clock;

TEST(PrintHold, GrowsForAPageThatKeepsPrintingAndStaysBounded) {
    struct Case {
        int dismissals;
        std::chrono::milliseconds hold;
    };
    const std::vector<Case> cases = {
        {-1, 0ms}, {0, 0ms}, {1, 2s},  {2, 2s},  {3, 2s},    {4, 4s},
        {5, 8s},   {6, 16s}, {7, 32s}, {8, 32s}, {100, 32s}, {1 << 30, 32s},
    };
    for (const Case& c : cases) EXPECT_EQ(print_hold(c.dismissals), c.hold) << c.dismissals;
}

// The dialog's life before a request: the user dismissed it, the page was told, the user printed.
enum class Step { Dismissed, Told, Printed };

TEST(PrintHoldBack, HoldsBackOnlyThePageAndOnlyForAWhileAfterADismissal) {
    const Clock::time_point told_at = Clock::time_point{} + 1h;
    struct Case {
        const char* what;
        std::vector<Step> steps;
        PrintAsker asker;
        std::chrono::milliseconds after_told;
        bool opens;
    };
    using enum Step;
    const std::vector<Case> cases = {
        {"a first request", {}, PrintAsker::Page, 0ms, true},
        {"the page's own again after a print",
         {Dismissed, Told, Printed, Told},
         PrintAsker::Page,
         0ms,
         true},
        {"the page from its afterprint, before it was told",
         {Dismissed},
         PrintAsker::Page,
         0ms,
         false},
        {"the page at once after being told", {Dismissed, Told}, PrintAsker::Page, 0ms, false},
        {"the page just inside the hold", {Dismissed, Told}, PrintAsker::Page, 1999ms, false},
        {"the page once the hold is over", {Dismissed, Told}, PrintAsker::Page, 2s, true},
        {"the page minutes later", {Dismissed, Told}, PrintAsker::Page, 5min, true},
        {"the user's key at once", {Dismissed}, PrintAsker::User, 0ms, true},
        {"the user's key after a page that kept at it",
         {Dismissed, Told, Dismissed, Told, Dismissed, Told, Dismissed, Told},
         PrintAsker::User,
         0ms,
         true},
        {"the fourth dismissal in a row holds longer",
         {Dismissed, Told, Dismissed, Told, Dismissed, Told, Dismissed, Told},
         PrintAsker::Page,
         3s,
         false},
        {"... and ends",
         {Dismissed, Told, Dismissed, Told, Dismissed, Told, Dismissed, Told},
         PrintAsker::Page,
         4s,
         true},
        {"a print in between starts the count again",
         {Dismissed, Told, Dismissed, Told, Dismissed, Told, Printed, Dismissed, Told},
         PrintAsker::Page,
         2s,
         true},
        {"the page's request the user then printed",
         {Dismissed, Told, Printed},
         PrintAsker::Page,
         0ms,
         true},
    };
    for (const Case& c : cases) {
        PrintHoldBack hold;
        for (const Step step : c.steps) {
            if (step == Dismissed) hold.dismissed();
            if (step == Told) hold.page_told(told_at);
            if (step == Printed) hold.printed();
        }
        EXPECT_EQ(hold.opens(c.asker, told_at + c.after_told), c.opens) << c.what;
    }
}

TEST(PrintHoldBack, TheHoldRunsFromWhenThePageWasTold) {
    // A page told late (a busy machine) is held for the whole hold from then on.
    const Clock::time_point dismissed_at = Clock::time_point{} + 1h;
    PrintHoldBack hold;
    hold.dismissed();
    EXPECT_FALSE(hold.opens(PrintAsker::Page, dismissed_at + 10s));
    hold.page_told(dismissed_at + 10s);
    EXPECT_FALSE(hold.opens(PrintAsker::Page, dismissed_at + 11s));
    EXPECT_TRUE(hold.opens(PrintAsker::Page, dismissed_at + 12s));
    // Told twice (the page's events of a later print) changes nothing.
    hold.page_told(dismissed_at + 20s);
    EXPECT_TRUE(hold.opens(PrintAsker::Page, dismissed_at + 12s));
}

}  // namespace
}  // namespace zelvarion::webview
