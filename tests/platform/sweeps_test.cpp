// Which sweep each ARP resolution belongs to, from the calls alone: a table of calls as workers make
// them, each with the sweep it must join and whether it is that sweep's first call (the one that
// asks the addresses ahead).
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include "platform/net/sweeps.h"

namespace {

std::uint32_t address(const char* dotted) { return inet_addr(dotted); }

TEST(Sweeps, ACallJoinsTheSweepUnderWayOnItsNetworkUnlessThatSweepHandedItsAddressOutAlready) {
    struct Call {
        int interface_index;
        const char* target;
        std::uint64_t sweep;
        bool first;
    };
    const Call calls[] = {
        {2, "192.168.0.1", 1, true},                                  // the first call of a sweep
        {2, "192.168.0.2", 1, false},                                 // the next addresses join it
        {2, "192.168.0.77", 1, false},  {2, "192.168.1.5", 2, true},  // another /24 is another sweep
        {3, "192.168.0.3", 3, true},                                  // so is the same /24 on another interface
        {2, "192.168.0.1", 4, true},    // an address handed out already: the start pressed again
        {2, "192.168.0.77", 4, false},  // the new sweep goes on where the old one had been
        {2, "192.168.0.255", 4, false}, {2, "192.168.1.6", 2, false},  // the other networks' sweeps are still under way
        {3, "192.168.0.3", 5, true},
    };
    platform::net::Sweeps sweeps;
    for (const Call& call : calls) {
        const platform::net::Sweeps::Entered entered = sweeps.enter(call.interface_index, address(call.target));
        EXPECT_EQ(entered.sweep, call.sweep) << call.interface_index << " " << call.target;
        EXPECT_EQ(entered.first, call.first) << call.interface_index << " " << call.target;
    }
    EXPECT_TRUE(sweeps.current(2, address("192.168.0.9"), 4));
    EXPECT_FALSE(sweeps.current(2, address("192.168.0.9"), 1));  // replaced by the new start
    EXPECT_TRUE(sweeps.handed_out(2, address("192.168.0.77"), 4));
    EXPECT_FALSE(sweeps.handed_out(2, address("192.168.0.78"), 4));
    EXPECT_FALSE(sweeps.handed_out(2, address("192.168.0.77"), 1));
    EXPECT_FALSE(sweeps.current(4, address("192.168.0.9"), 4));  // no sweep on that interface
}

}  // namespace
