// Opening the privileged sockets at start and dropping every capability after.
#include "platform/privilege.h"

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <netinet/in.h>
#include <sys/capability.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/net/unique_fd.h"

namespace platform::privilege {
namespace {

struct Sockets {
    UniqueFd arp;
    UniqueFd raw_icmp;
};

// Opened once, before any thread exists, and kept for the life of the process.
Sockets& sockets() {
    static Sockets held;
    return held;
}

[[noreturn]] void fail(const char* call) {
    std::fprintf(stderr, "ostrevalen: %s: %s; refusing to run with a capability held\n", call, std::strerror(errno));
    _exit(1);
}

bool net_raw_permitted() {
    cap_t current = cap_get_proc();
    if (!current) return false;
    cap_flag_value_t permitted = CAP_CLEAR;
    cap_get_flag(current, CAP_NET_RAW, CAP_PERMITTED, &permitted);
    cap_free(current);
    return permitted == CAP_SET;
}

bool raise_net_raw() {
    cap_t raised = cap_get_proc();
    if (!raised) return false;
    const cap_value_t net_raw[] = {CAP_NET_RAW};
    const bool ok = cap_set_flag(raised, CAP_EFFECTIVE, 1, net_raw, CAP_SET) == 0 && cap_set_proc(raised) == 0;
    cap_free(raised);
    return ok;
}

// Whether this user may open ping sockets here (net.ipv4.ping_group_range); then echoes need no
// raw socket.
bool ping_sockets_allowed() {
    return UniqueFd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP)).get() >= 0;
}

void drop_every_capability() {
    cap_t none = cap_init();  // every flag of every capability clear
    if (!none) fail("cap_init");
    if (cap_set_proc(none) != 0) fail("cap_set_proc");
    cap_free(none);
    if (CAP_AMBIENT_SUPPORTED() && cap_reset_ambient() != 0) fail("cap_reset_ambient");
}

}  // namespace

void OpenSocketsAndDropCapabilities() {
    Sockets& held = sockets();
    if (net_raw_permitted() && raise_net_raw()) {
        held.arp = UniqueFd(socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_ARP)));
        // Room for the answers of a whole sweep while others flood the link: above the system's
        // limit where the process may (root), else up to it.
        const int room = 4 << 20;
        if (held.arp && setsockopt(held.arp.get(), SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room) != 0)
            setsockopt(held.arp.get(), SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
        if (!ping_sockets_allowed()) held.raw_icmp = UniqueFd(socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP));
    }
    drop_every_capability();
}

int ArpSocket() { return sockets().arp.get(); }

int RawIcmpSocket() { return sockets().raw_icmp.get(); }

}  // namespace platform::privilege
