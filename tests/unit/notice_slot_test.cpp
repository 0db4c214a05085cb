// Who holds the window's one notice after a run of showings and closings, and which showings are
// still the open notice.
#include "shell/notice_slot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelvarion::shell {
namespace {

using Holder = NoticeSlot::Holder;

TEST(NoticeSlot, TheLastNoticeShownHoldsTheSlotUntilTheProgramClosesIt) {
    const struct {
        const char* name;
        std::vector<std::string> steps;  // a holder's name shows its notice; "close" closes
        Holder holder;                   // who gets the button afterwards
        std::vector<bool> open;          // for each showing, in order: still the open notice
    } cases[] = {
        {"nothing shown", {}, Holder::Nobody, {}},
        {"the start notice", {"start"}, Holder::StartNotice, {true}},
        {"the offer in the start notice's place",
         {"start", "offer"},
         Holder::RestartOffer,
         {false, true}},
        {"a download's notice in the offer's place",
         {"offer", "download"},
         Holder::Downloads,
         {false, true}},
        {"the offer in a download's notice's place",
         {"download", "offer"},
         Holder::RestartOffer,
         {false, true}},
        {"a second download's notice is another showing",
         {"download", "download"},
         Holder::Downloads,
         {false, true}},
        {"the offer shown again is another showing",
         {"offer", "close", "offer"},
         Holder::RestartOffer,
         {false, true}},
        {"closed by the program", {"offer", "close"}, Holder::Nobody, {false}},
        {"closed with nothing open", {"close"}, Holder::Nobody, {}},
    };
    for (const auto& c : cases) {
        NoticeSlot slot;
        std::vector<NoticeSlot::Turn> turns;
        for (const std::string& step : c.steps) {
            if (step == "close") {
                slot.close();
            } else if (step == "start") {
                turns.push_back(slot.show(Holder::StartNotice));
            } else if (step == "offer") {
                turns.push_back(slot.show(Holder::RestartOffer));
            } else if (step == "download") {
                turns.push_back(slot.show(Holder::Downloads));
            } else {
                ADD_FAILURE() << "unknown step " << step;
            }
        }
        EXPECT_EQ(slot.holder(), c.holder) << c.name;
        std::vector<bool> open;
        for (const NoticeSlot::Turn turn : turns) open.push_back(slot.is_open(turn));
        EXPECT_EQ(open, c.open) << c.name;
    }
}

}  // namespace
}  // namespace zelvarion::shell
