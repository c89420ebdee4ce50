// A lab host that sleeps as a computer in suspend does, until a Wake-on-LAN magic packet for its MAC
// reaches it: asleep, its kernel answers no ARP request (arp_ignore 8) and no echo. It starts awake;
// SIGUSR1 puts it to sleep. It listens on UDP port 9 (the discard port that wake-up tools send to)
// and logs every datagram that is a magic packet, for its MAC or not; one for it wakes it two
// seconds later, as a computer takes a while to resume.
//
//   lab_wake_sleeper MAC        (MAC as aa:bb:cc:dd:ee:ff; runs in the host's namespace)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <thread>

#include "platform/net/unique_fd.h"

namespace {

constexpr auto kResume = std::chrono::seconds(2);

volatile sig_atomic_t sleep_asked = 0;

void on_usr1(int) { sleep_asked = 1; }

bool set(const char* path, const char* value) {
    std::ofstream file(path);
    file << value;
    return static_cast<bool>(file);
}

bool sleep_or_wake(bool asleep) {
    const char* arp = asleep ? "8" : "0";
    return set("/proc/sys/net/ipv4/conf/all/arp_ignore", arp) && set("/proc/sys/net/ipv4/conf/eth0/arp_ignore", arp) &&
           set("/proc/sys/net/ipv4/icmp_echo_ignore_all", asleep ? "1" : "0");
}

void log(const char* what, const char* detail = "") {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::printf("%lld.%03ld %s%s\n", static_cast<long long>(now.tv_sec), now.tv_nsec / 1000000, what, detail);
    std::fflush(stdout);
}

// A magic packet: six bytes of FF, then a MAC sixteen times; the MAC it is for.
bool magic_for(const unsigned char* data, ssize_t length, unsigned char mac[6]) {
    if (length < 102) return false;
    for (int i = 0; i < 6; ++i)
        if (data[i] != 0xFF) return false;
    std::memcpy(mac, data + 6, 6);
    for (int copy = 1; copy < 16; ++copy)
        if (std::memcmp(data + 6 + copy * 6, mac, 6) != 0) return false;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned char own[6];
    if (argc != 2 || std::sscanf(argv[1], "%hhx:%hhx:%hhx:%hhx:%hhx:%hhx", &own[0], &own[1], &own[2], &own[3], &own[4],
                                 &own[5]) != 6) {
        std::fprintf(stderr, "usage: lab_wake_sleeper MAC\n");
        return 2;
    }
    struct sigaction action {};
    action.sa_handler = on_usr1;
    sigaction(SIGUSR1, &action, nullptr);
    platform::UniqueFd listener(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(9);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (!listener || ::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::fprintf(stderr, "lab_wake_sleeper: bind port 9: %s\n", std::strerror(errno));
        return 1;
    }
    log("awake");
    bool asleep = false;
    // Bounded: a lab lives minutes; an hour is far past any test.
    const auto until = std::chrono::steady_clock::now() + std::chrono::hours(1);
    while (std::chrono::steady_clock::now() < until) {
        if (sleep_asked) {
            sleep_asked = 0;
            if (!sleep_or_wake(true)) std::fprintf(stderr, "lab_wake_sleeper: sysctl: %s\n", std::strerror(errno));
            asleep = true;
            log("asleep");
        }
        pollfd waiting{listener.get(), POLLIN, 0};
        if (::poll(&waiting, 1, 100) <= 0) continue;
        unsigned char data[1500];
        sockaddr_in from{};
        socklen_t from_length = sizeof from;
        const ssize_t length =
            ::recvfrom(listener.get(), data, sizeof data, 0, reinterpret_cast<sockaddr*>(&from), &from_length);
        unsigned char mac[6];
        if (!magic_for(data, length, mac)) continue;
        char detail[96];
        std::snprintf(detail, sizeof detail, " for %02x:%02x:%02x:%02x:%02x:%02x from %s, %zd bytes", mac[0], mac[1],
                      mac[2], mac[3], mac[4], mac[5], inet_ntoa(from.sin_addr), length);
        log("magic packet", detail);
        if (std::memcmp(mac, own, 6) != 0 || !asleep) continue;
        std::this_thread::sleep_for(kResume);
        if (!sleep_or_wake(false)) std::fprintf(stderr, "lab_wake_sleeper: sysctl: %s\n", std::strerror(errno));
        asleep = false;
        log("awake");
    }
    return 0;
}
