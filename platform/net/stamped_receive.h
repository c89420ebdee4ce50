// Reading one datagram with the time the kernel took it in, for echo round trips.
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace platform::net {

// Turns on the kernel's receive time stamps (SO_TIMESTAMPNS) for `fd`; false when it refuses them
// (the time of the read then stands in).
bool StampArrivals(int fd);

// Reads one datagram. `received_at` is when the kernel took it in, from its receive time stamp, else
// when it was read: so the round trip does not grow with the time a busy machine takes to get round
// to reading the reply. The stamp is on the system clock: its age, read on the system clock at
// once, is taken off the monotonic time of the read.
ssize_t ReceiveStamped(int fd, std::uint8_t* buffer, std::size_t size, sockaddr_in& from,
                       std::chrono::steady_clock::time_point& received_at, int flags = 0);

}  // namespace platform::net
