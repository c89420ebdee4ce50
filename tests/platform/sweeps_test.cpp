// Which sweep each ARP resolution belongs to, as the program told it: a table of calls as workers
// make them around two sweeps told, each with the sweep it joins and whether it is that sweep's
// first call on its interface (the one that asks the addresses ahead), and when a sweep's hand-out
// is over.
#include <gtest/gtest.h>

#include "platform/net/sweeps.h"

namespace {

using platform::net::Sweeps;

platform::net::Ipv4 address(const char* dotted) { return *platform::net::Ipv4::Parse(dotted); }

TEST(Sweeps, ACallJoinsTheSweepToldWhenItsAddressIsInTheRangeAndTheFirstOnAnInterfacePlans) {
    struct Call {
        int interface_index;
        const char* target;
        std::uint64_t sweep;
        bool first;
    };
    Sweeps sweeps;
    EXPECT_EQ(sweeps.enter(2, address("192.168.0.1")).sweep, 0u) << "no sweep told: a call of its own";
    sweeps.begin({7, address("192.168.0.1"), address("192.168.0.255")});
    const Call calls[] = {
        {2, "192.168.0.1", 7, true},     // the sweep's first call
        {2, "192.168.0.2", 7, false},    // the next addresses join it
        {2, "192.168.0.77", 7, false},   //
        {2, "192.168.1.5", 0, false},    // another /24 is no sweep's
        {3, "192.168.0.3", 7, true},     // the range on another interface plans there
        {2, "192.168.0.1", 7, false},    // asked twice within one sweep: still that sweep
        {2, "192.168.0.255", 7, false},  // its last
    };
    for (const Call& call : calls) {
        const Sweeps::Entered entered = sweeps.enter(call.interface_index, address(call.target));
        EXPECT_EQ(entered.sweep, call.sweep) << call.interface_index << " " << call.target;
        EXPECT_EQ(entered.first, call.first) << call.interface_index << " " << call.target;
    }
    EXPECT_TRUE(sweeps.current(7));
    EXPECT_TRUE(sweeps.handed_out(address("192.168.0.77"), 7));
    EXPECT_FALSE(sweeps.handed_out(address("192.168.0.78"), 7));
    EXPECT_FALSE(sweeps.handed_out(address("192.168.1.5"), 7));

    sweeps.begin({8, address("192.168.0.1"), address("192.168.0.255")});  // the start pressed again
    EXPECT_FALSE(sweeps.current(7)) << "a new sweep told ends the one before";
    EXPECT_FALSE(sweeps.handed_out(address("192.168.0.77"), 8)) << "the new one hands out afresh";
    EXPECT_TRUE(sweeps.enter(2, address("192.168.0.1")).first) << "and plans afresh";
    EXPECT_FALSE(sweeps.current(0));
}

TEST(Sweeps, TheHandOutIsOverWhenEveryCallOfTheRangeHasReturned) {
    Sweeps sweeps;
    sweeps.begin({3, address("10.0.0.250"), address("10.0.0.255")});
    EXPECT_EQ(sweeps.range().size(), 6u);
    for (int octet = 250; octet <= 255; ++octet) {
        EXPECT_FALSE(sweeps.all_returned(3)) << octet;
        sweeps.returned(address(("10.0.0." + std::to_string(octet)).c_str()));
        sweeps.returned(address("10.0.0.1"));  // outside the range: counts for nothing
    }
    EXPECT_TRUE(sweeps.all_returned(3));
    EXPECT_FALSE(sweeps.all_returned(4)) << "only the sweep under way";
    sweeps.begin({4, address("10.0.0.250"), address("10.0.0.255")});
    EXPECT_FALSE(sweeps.all_returned(4));
}

}  // namespace
