// Who shows the window's one notice now, and so whose its button's clicks are: the start-up's
// notice, the offer to start the timing server again, or a download's notice. A notice shown
// takes the slot from whoever held it; each showing is a turn of its own, so that a late answer
// to an earlier notice (a launch that ends) can tell that its notice has gone. A notice the user
// closes is not reported: its holder keeps the slot, and its button cannot be clicked.
#pragma once

namespace zelvarion::shell {

class NoticeSlot {
  public:
    enum class Holder { Nobody, StartNotice, RestartOffer, Downloads };
    using Turn = unsigned;

    // A notice of holder is shown in place of the open one; yields the turn of this showing.
    Turn show(Holder holder) {
        holder_ = holder;
        return ++turn_;
    }
    // The program closed the open notice.
    void close() {
        holder_ = Holder::Nobody;
        ++turn_;
    }
    // Who shows the open notice, and gets its button's clicks.
    Holder holder() const { return holder_; }
    // Whether the notice shown in that turn is still the open one.
    bool is_open(Turn turn) const { return holder_ != Holder::Nobody && turn == turn_; }

  private:
    Holder holder_ = Holder::Nobody;
    Turn turn_ = 0;
};

}  // namespace zelvarion::shell
