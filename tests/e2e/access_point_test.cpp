// Hosts behind an access point (lab.sh ap=): one link toward all of them, shaped as an access point
// sends broadcasts, with a short queue. Every sweep lists every one of them, with the packet socket
// and with the kernel's resolution alike.
#include <gtest/gtest.h>

#include <cstdio>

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

}  // namespace
