// The rtnetlink walk over any received buffer: every message and every attribute it hands on lies
// inside the buffer, with each body size the stand-ins read.
#include <linux/neighbour.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/net/netlink.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<nlmsghdr> aligned(size / sizeof(nlmsghdr) + 1);  // as a receive buffer is aligned
    std::memcpy(aligned.data(), data, size);
    const auto* begin = reinterpret_cast<const std::uint8_t*>(aligned.data());
    const auto* end = begin + size;
    platform::net::WalkMessages(aligned.data(), size, [&](const nlmsghdr& header) {
        const auto* at = reinterpret_cast<const std::uint8_t*>(&header);
        if (at < begin || at + header.nlmsg_len > end) std::abort();
        for (std::size_t body : {sizeof(rtmsg), sizeof(ifinfomsg), sizeof(ifaddrmsg), sizeof(ndmsg)})
            platform::net::ForEachAttribute(header, body, [&](const rtattr& attribute) {
                const auto* first = reinterpret_cast<const std::uint8_t*>(&attribute);
                if (first < at || first + attribute.rta_len > at + header.nlmsg_len) std::abort();
            });
    });
    return 0;
}
