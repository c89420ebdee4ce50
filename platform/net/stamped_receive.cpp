// One datagram and its arrival time.
#include "platform/net/stamped_receive.h"

#include <sys/socket.h>
#include <time.h>

#include <cstring>

namespace platform::net {

// Has the kernel stamp datagrams on arrival and turns the stamp into a time on the steady clock.
// StampArrivals comes first, once for the descriptor; without it ReceiveStamped finds no stamp
// among the control messages and gives the time of its read.
bool StampArrivals(int fd) {
    const int stamped = 1;
    return setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &stamped, sizeof stamped) == 0;
}

ssize_t ReceiveStamped(int fd, std::uint8_t* buffer, std::size_t size, sockaddr_in& from,
                       std::chrono::steady_clock::time_point& received_at, int flags) {
    iovec data{buffer, size};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t length = recvmsg(fd, &message, flags);
    // Both clocks are read directly after recvmsg, since time that passes between the two readings
    // goes into the result as an error.
    received_at = std::chrono::steady_clock::now();
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    if (length < 0) return length;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_TIMESTAMPNS ||
            header->cmsg_len < CMSG_LEN(sizeof(timespec)))
            continue;
        timespec stamp{};
        std::memcpy(&stamp, CMSG_DATA(header), sizeof stamp);
        // The nanosecond part may be negative: 5 s 100 ns less 4 s 900 ns is 1 s - 800 ns, which
        // the signed durations add up to 999,999,200 ns.
        const auto age =
            std::chrono::seconds(now.tv_sec - stamp.tv_sec) + std::chrono::nanoseconds(now.tv_nsec - stamp.tv_nsec);
        if (age >= std::chrono::steady_clock::duration::zero() &&
            age < std::chrono::seconds(10))  // else the clock was set meanwhile
            received_at -= std::chrono::duration_cast<std::chrono::steady_clock::duration>(age);
    }
    return length;
}

}  // namespace platform::net
