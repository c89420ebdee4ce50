// The echo and the reverse lookup against lab hosts, and the name and speed cells of real rows.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#include "net/echo.h"
#include "net/lookup.h"
#include "platform/library.h"
#include "platform/testing/winsock_seams.h"
#include "platform/sockets/winsock.h"
#include "tests/e2e/lab_support.h"

namespace {

using Clock = std::chrono::steady_clock;

TEST(Lookup, NamesComeFromTheResolverAndEveryLookupPairsItsStartUp) {
    REQUIRE_LAB();
    const int before = winsock::StartupCount();
    EXPECT_EQ(取机器名称("192.168.0.7"), "seven.lab.test");
    EXPECT_EQ(取机器名称("192.168.0.1"), "");  // a host without a name
    EXPECT_EQ(winsock::StartupCount(), before);
}

TEST(Lookup, ATextThatIsNoAddressNeverStartsTheSocketsLibrary) {
    REQUIRE_LAB();
    winsock::FailNextStartups(1);  // consumed by the first start-up anyone makes
    EXPECT_EQ(取机器名称("letters"), "");
    EXPECT_EQ(取机器名称(""), "");
    winsock::WSADATA data;
    EXPECT_NE(winsock::WSAStartup(0x0101, &data), 0) << "a lookup started the library";
}

TEST(Echo, RepliesAreTimedAndSilenceTakesTheTimeout) {
    REQUIRE_LAB();
    // A veth round trip is far below a millisecond and floored to 0, at least once in a few tries
    // even on a loaded machine.
    int fastest = 3000;
    for (int i = 0; i < 5; ++i) fastest = std::min(fastest, 取回显时间("192.168.0.1", 3000));
    EXPECT_EQ(fastest, 0);
    const int late = 取回显时间("192.168.0.120", 3000);  // its responder waits 120 ms
    EXPECT_GE(late, 120);
    EXPECT_LT(late, 200);
    EXPECT_EQ(取回显时间("192.168.0.120", 60), -1);  // the reply comes after the timeout
    const auto started = Clock::now();
    EXPECT_EQ(取回显时间("192.168.0.99", 500), -1);  // ignores echo
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
    EXPECT_GE(waited, 480);
    EXPECT_LT(waited, 1500);
    EXPECT_EQ(取回显时间("10.9.8.7", 3000), -1);  // not on the lab: refused without waiting
}

TEST(Echo, AFailedStartUpIsTriedAgainByTheNextEcho) {
    REQUIRE_LAB();
    winsock::FailNextStartups(1);
    EXPECT_EQ(取回显时间("192.168.0.1", 1000), -1);
    EXPECT_EQ(回显_状态.套接字已启动, 0u);
    const int answered = 取回显时间("192.168.0.1", 1000);
    EXPECT_GE(answered, 0);  // an answer, in whole milliseconds
    EXPECT_LT(answered, 100);
    EXPECT_EQ(回显_状态.套接字已启动, 1u);
    EXPECT_NE(回显_状态.ICMP模块, nullptr);
}

// Run by tests/e2e/without_library.sh icmp.so: an install without the ICMP library. Once the first
// echo has found it missing, the library is put back: a later echo that tried to load it again
// would find it now.
TEST(Echo, AfterTheIcmpLibraryFailedToLoadEveryEchoFailsAtOnce) {
    REQUIRE_LAB();
    const char* missing = std::getenv("OSTREVALEN_MISSING_LIBRARY");
    const char* original = std::getenv("OSTREVALEN_ORIGINAL_LIBRARY");
    if (!missing || !original) GTEST_SKIP() << "run without the ICMP library (e2e.echo_without_library)";
    ASSERT_NE(access(missing, F_OK), 0) << missing << " is there";
    EXPECT_EQ(取回显时间("192.168.0.1", 1000), -1);
    EXPECT_EQ(回显_状态.套接字已启动, 1u);  // the start-up itself went through and lasts
    EXPECT_EQ(回显_状态.ICMP模块, nullptr);
    ASSERT_EQ(std::system(("cp '" + std::string(original) + "' '" + missing + "'").c_str()), 0);
    const long loads = platform::LibraryLoadCount();
    const auto started = Clock::now();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(取回显时间("192.168.0.1", 1000), -1);  // a host that answers
    EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(100));
    EXPECT_EQ(platform::LibraryLoadCount(), loads) << "the library was loaded again";
}

}  // namespace
