// Ping sockets: ICMP datagram sockets, which need no privilege where net.ipv4.ping_group_range
// allows the user. Both processes ask for them: the window sends its own echoes on one, and the
// helper opens a raw ICMP socket only where the system refuses them.
#pragma once

#include "platform/net/unique_fd.h"

namespace platform::net {

UniqueFd OpenPingSocket();

// Whether `error`, from an OpenPingSocket that failed, says the system refuses this user ping
// sockets (and a raw socket is the way), rather than any other failure.
bool PingSocketsRefused(int error);

}  // namespace platform::net
