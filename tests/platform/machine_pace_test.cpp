// The machine's turns for frames, between two helpers' paces on one lock file (two opens of
// it, as two processes have): never two frames within a slot, each gets its turns, and a holder
// that stops starves the other within a second.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/net/unique_fd.h"
#include "platform/raw_helper/frame_pacer.h"
#include "platform/raw_helper/machine_pace.h"

namespace {

using platform::UniqueFd;
using platform::raw_helper::FramePacer;
using platform::raw_helper::MachinePace;
using Clock = MachinePace::Clock;
using namespace std::chrono_literals;

class LockFile {
public:
    LockFile() {
        char name[] = "/tmp/machine-pace-XXXXXX";
        UniqueFd made(mkstemp(name));
        path_ = name;
    }
    ~LockFile() { unlink(path_.c_str()); }
    UniqueFd open_to_read() const { return UniqueFd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC)); }

private:
    std::string path_;
};

// Two helpers' senders, each with a frame always waiting, taking turns as their serving loops
// would, every 50 us: when each frame went.
struct TwoHelpers {
    LockFile file;
    UniqueFd lock_a = file.open_to_read(), lock_b = file.open_to_read();
    MachinePace a{lock_a.get()}, b{lock_b.get()};
    FramePacer pacer_a{&a}, pacer_b{&b};
    std::vector<Clock::duration> sent_a, sent_b;

    void run(Clock::time_point start, Clock::duration until, bool b_asks = true) {
        for (Clock::duration t{}; t < until; t += 50us) {
            const Clock::time_point now = start + t;
            if (pacer_a.take(now)) sent_a.push_back(t);
            if (b_asks && pacer_b.take(now)) sent_b.push_back(t);
            a.give_back_over(now);
            b.give_back_over(now);
        }
    }
};

TEST(MachinePace, TwoHelpersNeverSendWithinASlotOfEachOtherAndEachGetsItsTurns) {
    TwoHelpers helpers;
    const Clock::time_point start = Clock::time_point() + 1h;
    helpers.run(start, 100ms);
    std::vector<Clock::duration> all = helpers.sent_a;
    all.insert(all.end(), helpers.sent_b.begin(), helpers.sent_b.end());
    std::sort(all.begin(), all.end());
    for (std::size_t i = 1; i < all.size(); ++i) ASSERT_GE(all[i] - all[i - 1], FramePacer::kSlot) << i;
    // Together about one a millisecond, less a gap after each run of turns; each about half.
    EXPECT_GE(all.size(), 90u);
    EXPECT_LE(all.size(), 100u);
    EXPECT_GE(helpers.sent_a.size(), 30u);
    EXPECT_GE(helpers.sent_b.size(), 30u);
    EXPECT_FALSE(helpers.a.starved(start + 100ms));
    EXPECT_FALSE(helpers.b.starved(start + 100ms));
}

TEST(MachinePace, AloneAHelperKeepsNearlyTheWholePace) {
    TwoHelpers helpers;
    helpers.run(Clock::time_point() + 1h, 100ms, false);
    // A gap of 150 us after every 8 turns: at most one slot in 50 lost.
    EXPECT_GE(helpers.sent_a.size(), 92u);
}

TEST(MachinePace, AHolderThatStopsStarvesTheOthersWithinASecondAndNoLonger) {
    LockFile file;
    const UniqueFd held_elsewhere = file.open_to_read();
    ASSERT_EQ(flock(held_elsewhere.get(), LOCK_EX), 0);  // as a stopped holder, or a shell's flock
    const UniqueFd lock = file.open_to_read();
    MachinePace pace(lock.get());
    FramePacer pacer(&pace);
    const Clock::time_point start = Clock::time_point() + 1h;
    bool starved_at_999ms = false;
    for (Clock::duration t{}; t <= 1s; t += 100us) {
        EXPECT_FALSE(pacer.take(start + t));
        EXPECT_EQ(pacer.next_slot(), start + t + MachinePace::kAskAgainEvery);
        if (t == 999ms) starved_at_999ms = pace.starved(start + t);
    }
    EXPECT_FALSE(starved_at_999ms);
    EXPECT_TRUE(pace.starved(start + 1s));
    // Given back, the lock is taken at the next ask, and the wait is over.
    ASSERT_EQ(flock(held_elsewhere.get(), LOCK_UN), 0);
    EXPECT_TRUE(pacer.take(start + 1s + 100us));
    EXPECT_FALSE(pace.starved(start + 1s + 100us));
}

}  // namespace
