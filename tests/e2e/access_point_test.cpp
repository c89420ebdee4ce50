// Hosts behind an access point (lab.sh ap=): one link toward all of them, shaped as an access point
// sends broadcasts, with a short queue. Every sweep lists every one of them, with the packet socket
// and with the kernel's resolution alike; a dense network behind the harsh link loses no frame and
// no host's speed; and on a busy network, whose ARP frames give every unused address a made-up MAC,
// no such address is listed and no host is lost.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

#include "tests/e2e/lab_support.h"
#include "tests/e2e/sweep_driver.h"

namespace {

using namespace lab::driver;

TEST(AccessPoint, EveryHostBehindTheSharedLinkIsListedInEverySweep) {
    REQUIRE_LAB();
    std::size_t behind = 0;
    for (const auto& [ip, host] : lab::host_details())
        if (!host.access_point.empty()) ++behind;
    if (behind == 0) GTEST_SKIP() << "needs the lab behind an access point (e2e.access_point)";
    run_program([&] {
        for (int sweep = 1; sweep <= 2; ++sweep) {
            SCOPED_TRACE("sweep " + std::to_string(sweep));
            start("192.168.0.1", "50");
            expect_exactly_the_lab_hosts(wait_for_sweep());
        }
    });
    std::printf("%zu hosts behind the access point, each listed in every sweep\n", behind);
}

// What the access points' links have counted since they were made, all of them together: the frames
// they dropped (`field` "dropped=") or sent (-1: the lab could not say).
long counted_by_access_points(const std::string& field = "dropped=") {
    const std::string drops = lab::control_output("drops", "");
    if (drops.empty()) return -1;
    long counted = 0;
    std::istringstream lines(drops);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.find(field);
        if (at != std::string::npos) counted += std::stol(line.substr(at + field.size()));
    }
    return counted;
}

// Once the rows are in, the looks at the hosts' services still go: waits until the links have sent
// nothing for a second (at most 30 s).
void wait_for_quiet_links() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    long sent = counted_by_access_points("sent=");
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const long now = counted_by_access_points("sent=");
        if (now == sent) return;
        sent = now;
    }
}

// 200 hosts, every one answering echo, behind the harsh link (about a thousand frames a second, a
// queue of 64): the helper's frames (ARP requests, echoes, name queries) and then the connects of the
// looks at the hosts' services keep within what the link carries, so that it drops none, and every
// host reads its real speed, never a lost echo's "No". (The hosts' kernels confirm the scanner's
// address some 5 s after their first reply to it, all in the same tick, and the scanner's kernel
// answers them all at once: a burst of the kernels' own, which no sweep's pace can spread.
// access_point.sh has the hosts wait for it past the test's end.)
TEST(DenseAccessPoint, EveryHostHasItsSpeedAndTheLinkDropsNothing) {
    REQUIRE_LAB();
    std::size_t behind = 0;
    for (const auto& [ip, host] : lab::host_details())
        if (host.access_point == "harsh" && host.echo) ++behind;
    if (behind < 100) GTEST_SKIP() << "needs the dense lab behind the harsh access point (e2e.access_point)";
    if (getuid() != 0) GTEST_SKIP() << "the helper's frames: needs root";
    run_program([&] {
        for (const char* workers : {"50", "255"}) {
            SCOPED_TRACE(std::string(workers) + " workers");
            const long before = counted_by_access_points();
            ASSERT_GE(before, 0) << "the lab tells no drops";
            start("192.168.0.1", workers);
            const Rows rows = wait_for_sweep();
            wait_for_quiet_links();
            EXPECT_EQ(counted_by_access_points() - before, 0) << "frames the access point's link dropped";
            expect_exactly_the_lab_hosts(rows);
            for (const auto& row : rows) EXPECT_NE(row[3], "No") << row[0];
        }
    });
    std::printf("%zu hosts behind the harsh access point, each with its speed in every sweep\n", behind);
}

TEST(BusyNetwork, MadeUpMacsMakeNoRowAndLoseNoHost) {
    REQUIRE_LAB();
    // ~3600 frames a second from host 14 (lab.sh hostile ... busy), all through both sweeps: started
    // here as root, and by the caller (access_point.sh) for an ordinary user, who may not.
    const bool flooding = std::getenv("OSTREVALEN_LAB_FLOODING") != nullptr;
    if (!flooding && getuid() != 0) GTEST_SKIP() << "needs root, or a flood started by access_point.sh";
    run_program([&] {
        if (!flooding) {
            ASSERT_TRUE(lab::control("hostile", "14 30 busy"));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        for (const char* workers : {"50", "255"}) {
            SCOPED_TRACE(std::string(workers) + " workers");
            start("192.168.0.1", workers);
            expect_exactly_the_lab_hosts(wait_for_sweep());
        }
    });
}

}  // namespace
