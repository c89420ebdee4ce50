// Hosts behind an access point (lab.sh ap=): one link toward all of them, shaped as an access point
// sends broadcasts, with a short queue. Every sweep lists every one of them, with the packet socket
// and with the kernel's resolution alike; and on a busy network, whose ARP frames give every unused
// address a made-up MAC, no such address is listed and no host is lost.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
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
