// What one request over the pair to the raw-socket helper costs the window: the window's program
// starts the helper as it always does, then asks it, one request at a time, for COUNT echoes of a
// lab host that has not just answered ARP (the helper classifies the target, finds no answer to send
// it by and says so at once) and for COUNT resolutions of an off-link address (classified, refused).
// Prints the mean round trip of each, and, for comparison, of the classification the window makes
// itself before each echo. Run it inside the lab as root: bench/helper_cost.sh.
//   helper_request_cost HELPER [COUNT]
#include <arpa/inet.h>
#include <net/if.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/net/classify.h"
#include "platform/net/netlink.h"
#include "platform/raw_helper_client/raw_helper_client.h"

using namespace platform::net::helper;
using Clock = std::chrono::steady_clock;

namespace {

template <typename Call>
double mean_microseconds(int count, Call call) {
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) call();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / count;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: helper_request_cost HELPER [COUNT]\n");
        return 2;
    }
    const int count = argc > 2 ? std::atoi(argv[2]) : 20000;
    platform::raw_helper::StartAndDropCapabilities(argv[1]);
    if (!platform::raw_helper::Resolves()) {
        std::fprintf(stderr, "helper_request_cost: the helper does not serve here\n");
        return 1;
    }
    const auto eth0 = static_cast<std::uint32_t>(if_nametoindex("eth0"));
    Request echo;
    echo.kind = Kind::Echo;
    echo.flags = kSendOnly;
    echo.interface_index = eth0;
    echo.target = platform::net::Ipv4(192, 168, 0, 2);
    Request off_link;
    off_link.interface_index = eth0;
    off_link.target = platform::net::Ipv4(10, 9, 9, 9);
    int unexpected = 0;
    const double echo_cost = mean_microseconds(count, [&] {
        const auto reply = platform::raw_helper::Ask(echo);
        unexpected += !reply || reply->outcome != Outcome::EchoNotSent;
    });
    const double refusal_cost = mean_microseconds(count, [&] {
        const auto reply = platform::raw_helper::Ask(off_link);
        unexpected += !reply || reply->outcome != Outcome::NotOnLink;
    });
    const double classify_cost = mean_microseconds(
        count, [&] { unexpected += platform::net::Classify(echo.target).reach != platform::net::Reach::Ok; });
    std::printf("one request over the pair, %d each, mean round trip:\n", count);
    std::printf("  echo, send only, nothing to send it by: %.1f us\n", echo_cost);
    std::printf("  resolution refused as off link:         %.1f us\n", refusal_cost);
    std::printf("  (the window's own classification of a target: %.1f us)\n", classify_cost);
    std::printf("unexpected outcomes: %d\n", unexpected);
    return unexpected == 0 ? 0 : 1;
}
