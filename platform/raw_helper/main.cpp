// The raw-socket helper: the one program of the package that carries a capability (cap_net_raw,
// permitted). The window's program starts it with its end of a socket pair as descriptor 3. It
// raises the capability only to open its sockets, locks the packet socket's receive filter, drops
// every capability, sets no_new_privs and a seccomp filter, and then serves requests of a few fields
// (net/helper_protocol.h) until the pair closes. It loads no code that it did not choose: no
// toolkit, no plugins; a file capability makes the loader ignore the environment's library paths.
//
// Anyone may start it, so it checks every request as if from a stranger: it builds every frame
// itself, only ever an ARP request or an echo without data from this machine's own address and MAC,
// and only to a unicast host on a directly connected subnet.
#include <fcntl.h>
#include <linux/icmp.h>
#include <linux/if_ether.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "platform/error_line.h"
#include "platform/net/netlink.h"
#include "platform/net/ping_socket.h"
#include "platform/net/stamped_receive.h"
#include "platform/net/unique_fd.h"
#include "platform/raw_helper/arp_engine.h"
#include "platform/raw_helper/capabilities.h"
#include "platform/raw_helper/sandbox.h"
#include "platform/raw_helper/server.h"

namespace {

constexpr int kPair = 3;
using platform::net::helper::kMostInFlight;

void say(const char* what, int error) { platform::ErrorLine(std::string("raw-helper: ") + what, error); }

bool is_socket_pair_end(int fd) {
    int type = 0, domain = 0;
    socklen_t length = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0) return false;
    length = sizeof domain;
    return getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) == 0 && type == SOCK_SEQPACKET && domain == AF_UNIX;
}

platform::UniqueFd open_packet_socket() {
    platform::UniqueFd fd(socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_ARP)));
    if (!fd) {
        say("socket(AF_PACKET)", errno);
        return fd;
    }
    // Room for the answers of a whole sweep while others flood the link: above the system's limit
    // where the process may, else up to it.
    const int room = 4 << 20;
    if (setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room) != 0 && errno == EPERM &&
        setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &room, sizeof room) != 0)
        say("setsockopt(SO_RCVBUF)", errno);
    // What the kernel granted (net.core.rmem_max caps it without CAP_NET_ADMIN): a sweep's answers
    // arrive together, 255 of them at about 1 KiB each as the kernel counts them.
    int granted = 0;
    socklen_t granted_size = sizeof granted;
    constexpr int kSweepNeeds = 256 << 10;
    if (getsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &granted, &granted_size) == 0 && granted < kSweepNeeds)
        platform::ErrorLine("raw-helper: the packet socket may hold only " + std::to_string(granted) +
                            " bytes (net.core.rmem_max); answers of a dense sweep may be dropped");
    // Without the filter the engine works the same, only with more to read.
    if (!platform::raw_helper::AttachAndLockReplyFilter(fd.get())) say("setsockopt(SO_ATTACH_FILTER)", errno);
    return fd;
}

platform::UniqueFd open_raw_icmp_socket() {
    platform::UniqueFd fd(socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP));
    if (!fd) {
        say("socket(SOCK_RAW)", errno);
        return fd;
    }
    // Only echo replies reach it.
    icmp_filter only_replies{~(1u << ICMP_ECHOREPLY)};
    if (setsockopt(fd.get(), SOL_RAW, ICMP_FILTER, &only_replies, sizeof only_replies) != 0)
        say("setsockopt(ICMP_FILTER)", errno);
    if (!platform::net::StampArrivals(fd.get())) say("setsockopt(SO_TIMESTAMPNS)", errno);
    return fd;
}

}  // namespace

int main() {
    // No helper outlives the thread that started it (the window's main thread, or the reading
    // thread of the helper it replaces), stopped or not: SIGKILL reaches a stopped process too.
    // Set here, not by the starter: starting a program that carries a capability clears it.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) say("prctl(PR_SET_PDEATHSIG)", errno);
    if (!is_socket_pair_end(kPair)) {
        platform::ErrorLine("raw-helper: started by the window's program only (descriptor 3: its socket pair)");
        return 2;
    }
    // Nothing else its starter left open stays within reach.
    if (syscall(SYS_close_range, kPair + 1, ~0u, 0) != 0)
        for (int fd = kPair + 1; fd < 1024; ++fd) close(fd);
    // Without the capability there is nothing to serve: the window resolves the kernel's way.
    if (!platform::raw_helper::RaiseNetRaw()) return 3;
    platform::UniqueFd packet = open_packet_socket();
    // Where ping sockets are allowed the window sends its own echoes and no raw socket is needed.
    const bool ping_sockets_refused = !platform::net::OpenPingSocket() && platform::net::PingSocketsRefused(errno);
    platform::UniqueFd raw_icmp = ping_sockets_refused ? open_raw_icmp_socket() : platform::UniqueFd();
    platform::net::RouteSession routes(platform::net::RouteSession::Open());
    // The lock every helper on these links takes its broadcasts' turns under (machine_pace.h).
    platform::UniqueFd pace_lock(open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC));
    if (!pace_lock) say("open(/proc/self/ns/net)", errno);
    // Each name query's socket is held until the query has gone: room for as many as may be in
    // flight, where the hard limit allows (past it a query comes without its socket, and is refused).
    if (rlimit files{}; getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < 2 * kMostInFlight) {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, 2 * kMostInFlight);
        if (setrlimit(RLIMIT_NOFILE, &files) != 0) say("setrlimit(RLIMIT_NOFILE)", errno);
    }
    if (!platform::raw_helper::DropCapabilities() || !platform::raw_helper::LockDown()) {
        say("dropping the capabilities", errno);
        return 4;
    }
    if (!platform::raw_helper::ConfineToServing()) {
        say("seccomp", errno);
        return 5;
    }
    platform::raw_helper::Server server({kPair, packet.get(), raw_icmp.get(), pace_lock.get()},
                                        platform::raw_helper::SocketLinks(packet.get(), routes));
    // Ended with _exit: nothing is left to flush or free, and what runs at a normal exit (a
    // sanitizer build's leak check, which stops the process with clone and ptrace) may no longer.
    const int ended = server.run();
    if (ended == platform::raw_helper::Server::kPaceHeldElsewhere)
        platform::ErrorLine(
            "raw-helper: another process has held the machine's pace for a second; ending, so that "
            "its client resolves the kernel's way");
    _exit(ended);
}
