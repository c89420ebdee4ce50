// rtnetlink requests and the careful parsing of their answers (attribute lengths checked by the
// RTA_OK/NLMSG_OK walks; nothing is cast beyond what the walk has bounded).
//
// One file, a little over 300 lines, on purpose: every request shares the one message layout, the
// one session with its sequence numbers and the one bounded walk, and a file per query would spread
// those checks where a reader could no longer see that each answer goes through them.
#include "platform/net/netlink.h"

#include <linux/neighbour.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "platform/net/retry.h"
#include "platform/net/unique_fd.h"

namespace platform::net {
namespace {

// Asks the kernel about routes, links, addresses and neighbours, building each request on the
// stack and filling the result from the answers. make_request lays down header and body,
// add_attribute appends to them, and RouteSession::transact numbers the request, sends it and
// feeds each received buffer to WalkMessages until the answer ends. The callbacks check a
// message's type and length before they read its body, then take its attributes through
// ForEachAttribute. The lookups ignore what transact returns, so a failure shows as a result left
// empty. Neighbour events come over a socket of their own, outside a session, but go through the
// same two walks.
struct Message {
    nlmsghdr header;
    union {
        rtmsg route;
        ifinfomsg link;
        ifaddrmsg address;
        ndmsg neighbour;
    } body;
    alignas(NLMSG_ALIGNTO) unsigned char attributes[64];
};

template <typename Body>
Message make_request(std::uint16_t type, std::uint16_t flags, const Body& body) {
    Message message;
    // Clears the padding, the unused part of the union and the attribute room too, so that no
    // leftover stack bytes go to the kernel. The sequence number stays 0 until transact sets it.
    std::memset(&message, 0, sizeof message);
    message.header.nlmsg_len = NLMSG_LENGTH(sizeof(Body));
    message.header.nlmsg_type = type;
    message.header.nlmsg_flags = static_cast<std::uint16_t>(NLM_F_REQUEST | flags);
    std::memcpy(&message.body, &body, sizeof(Body));
    return message;
}

// The attribute goes where nlmsg_len ends, not at the start of `attributes`: after a 12-byte rtmsg
// that is byte 28, still inside the 16-byte union, because the kernel looks for attributes right
// behind the body. A four-byte address then makes rta_len 8 and nlmsg_len 36. The caller keeps the
// data within the room left in Message.
void add_attribute(Message& message, std::uint16_t type, const void* data, std::size_t length) {
    auto* attribute =
        reinterpret_cast<rtattr*>(reinterpret_cast<char*>(&message) + NLMSG_ALIGN(message.header.nlmsg_len));
    attribute->rta_type = type;
    attribute->rta_len = static_cast<unsigned short>(RTA_LENGTH(length));
    std::memcpy(RTA_DATA(attribute), data, length);
    message.header.nlmsg_len = NLMSG_ALIGN(message.header.nlmsg_len) + RTA_ALIGN(attribute->rta_len);
}

// Walks the attributes that follow a body of type Body in `header`.
template <typename Body>
void for_each_attribute(const nlmsghdr& header, const std::function<void(const rtattr&)>& each) {
    ForEachAttribute(header, sizeof(Body), each);
}

// A payload shorter than four bytes reads as 0, which for a route is the same as an attribute that
// was not sent; of a longer one the first four bytes count.
std::uint32_t attribute_u32(const rtattr& attribute) {
    std::uint32_t value = 0;
    if (RTA_PAYLOAD(&attribute) >= sizeof value) std::memcpy(&value, RTA_DATA(&attribute), sizeof value);
    return value;
}

// The kernel's attributes hold an address as its four bytes in network byte order.
Ipv4 attribute_address(const rtattr& attribute) { return Ipv4::FromNetworkOrder(attribute_u32(attribute)); }

void add_address(Message& request, std::uint16_t type, Ipv4 address) {
    const std::uint32_t value = address.NetworkOrder();
    add_attribute(request, type, &value, sizeof value);
}

}  // namespace

Walk WalkMessages(const void* buffer, std::size_t size, const std::function<void(const nlmsghdr&)>& each,
                  std::optional<std::uint32_t> sequence) {
    // Signed: NLMSG_NEXT subtracts the aligned length of a message, which may exceed what is left
    // of a buffer that ends unaligned; an unsigned count would wrap and walk past the end.
    int length = static_cast<int>(std::min<std::size_t>(size, 1u << 30));
    for (auto* header = static_cast<const nlmsghdr*>(buffer); NLMSG_OK(header, length);
         header = NLMSG_NEXT(header, length)) {
        // Tested before the message type, so that the NLMSG_DONE or NLMSG_ERROR of an earlier
        // request cannot end the present answer.
        if (sequence && header->nlmsg_seq != *sequence) continue;  // the late answer to an earlier request
        if (header->nlmsg_type == NLMSG_DONE) return Walk::Done;
        if (header->nlmsg_type == NLMSG_ERROR) {
            if (header->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) return Walk::Failed;
            nlmsgerr error;
            std::memcpy(&error, NLMSG_DATA(header), sizeof error);
            return error.error == 0 ? Walk::Done : Walk::Failed;
        }
        each(*header);
        // A lone answer, such as that to a route lookup, has no NLMSG_DONE behind it; asking for
        // more would hold transact until its read times out.
        if (!(header->nlmsg_flags & NLM_F_MULTI)) return Walk::Done;
    }
    // Also the result for a buffer in which every message was passed over, so transact reads on.
    return Walk::More;
}

void ForEachAttribute(const nlmsghdr& header, std::size_t body_size, const std::function<void(const rtattr&)>& each) {
    // Without this test the subtraction below would wrap for a message shorter than its body.
    if (header.nlmsg_len < NLMSG_LENGTH(body_size)) return;
    // Signed for the reason given in WalkMessages. A route message of 36 bytes leaves 36 - 28 = 8,
    // room for one four-byte attribute; after it 0 is left and RTA_OK stops.
    auto length = static_cast<int>(header.nlmsg_len - NLMSG_LENGTH(body_size));
    const auto* attribute =
        reinterpret_cast<const rtattr*>(static_cast<const char*>(NLMSG_DATA(&header)) + NLMSG_ALIGN(body_size));
    for (; RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) each(*attribute);
}

namespace {

NeighbourEntry neighbour_of(RouteSession& session, int interface_index, Ipv4 destination) {
    ndmsg body{};
    body.ndm_family = AF_INET;
    body.ndm_ifindex = interface_index;
    Message request = make_request(RTM_GETNEIGH, 0, body);
    add_address(request, NDA_DST, destination);
    NeighbourEntry entry;
    session.transact(request.header, [&](const nlmsghdr& header) {
        if (header.nlmsg_type != RTM_NEWNEIGH || header.nlmsg_len < NLMSG_LENGTH(sizeof(ndmsg))) return;
        const std::uint16_t state = static_cast<const ndmsg*>(NLMSG_DATA(&header))->ndm_state;
        if (state & NUD_PERMANENT) entry.state = Neighbour::Permanent;
        else if (state & NUD_NOARP) entry.state = Neighbour::NoArp;
        else if (state & NUD_REACHABLE) entry.state = Neighbour::Reachable;
        else if (state & NUD_STALE) entry.state = Neighbour::Stale;
        else if (state & NUD_DELAY) entry.state = Neighbour::Delay;
        else if (state & NUD_PROBE) entry.state = Neighbour::Probe;
        else if (state & NUD_FAILED) entry.state = Neighbour::Failed;
        else if (state & NUD_INCOMPLETE) entry.state = Neighbour::Incomplete;
        for_each_attribute<ndmsg>(header, [&](const rtattr& attribute) {
            if (attribute.rta_type == NDA_LLADDR && RTA_PAYLOAD(&attribute) == entry.mac.size())
                std::memcpy(entry.mac.data(), RTA_DATA(&attribute), entry.mac.size());
        });
    });
    return entry;
}

}  // namespace

std::optional<Route> LookupRoute(Ipv4 destination, RouteSession& session) {
    rtmsg body{};
    body.rtm_family = AF_INET;
    body.rtm_dst_len = 32;
    Message request = make_request(RTM_GETROUTE, 0, body);
    add_address(request, RTA_DST, destination);
    std::optional<Route> route;
    session.transact(request.header, [&](const nlmsghdr& header) {
        if (header.nlmsg_type != RTM_NEWROUTE || header.nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) return;
        Route found;
        found.type = static_cast<const rtmsg*>(NLMSG_DATA(&header))->rtm_type;
        for_each_attribute<rtmsg>(header, [&](const rtattr& attribute) {
            switch (attribute.rta_type) {
                case RTA_OIF: found.interface_index = static_cast<int>(attribute_u32(attribute)); break;
                case RTA_GATEWAY: found.gateway = attribute_address(attribute); break;
                case RTA_PREFSRC: found.source = attribute_address(attribute); break;
                default: break;
            }
        });
        route = found;
    });
    return route;
}

std::optional<Link> LookupLink(int interface_index, RouteSession& session) {
    ifinfomsg body{};
    body.ifi_family = AF_UNSPEC;
    body.ifi_index = interface_index;
    Message request = make_request(RTM_GETLINK, 0, body);
    std::optional<Link> link;
    session.transact(request.header, [&](const nlmsghdr& header) {
        if (header.nlmsg_type != RTM_NEWLINK || header.nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) return;
        const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(&header));
        Link found;
        found.flags = info->ifi_flags;
        found.type = info->ifi_type;
        for_each_attribute<ifinfomsg>(header, [&](const rtattr& attribute) {
            // The size test bounds the copy; a link with longer or shorter hardware addresses
            // keeps a zero mac.
            if (attribute.rta_type == IFLA_ADDRESS && RTA_PAYLOAD(&attribute) == found.mac.size())
                std::memcpy(found.mac.data(), RTA_DATA(&attribute), found.mac.size());
            // The payload counts the terminating NUL, which strnlen drops; it also stops at the
            // payload's end if there is none.
            if (attribute.rta_type == IFLA_IFNAME)
                found.name.assign(static_cast<const char*>(RTA_DATA(&attribute)),
                                  strnlen(static_cast<const char*>(RTA_DATA(&attribute)), RTA_PAYLOAD(&attribute)));
        });
        link = found;
    });
    return link;
}

int InterfaceOwning(Ipv4 address, RouteSession& session) {
    int owner = 0;
    ForEachLocalAddress(session, [&](int index, int, Ipv4 local) {
        if (local == address && owner == 0) owner = index;
    });
    return owner;
}

void ForEachLocalAddress(RouteSession& session,
                         const std::function<void(int interface_index, int prefix_length, Ipv4 local)>& each) {
    ifaddrmsg body{};
    body.ifa_family = AF_INET;
    Message request = make_request(RTM_GETADDR, NLM_F_DUMP, body);
    session.transact(request.header, [&](const nlmsghdr& header) {
        if (header.nlmsg_type != RTM_NEWADDR || header.nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg))) return;
        const auto* address = static_cast<const ifaddrmsg*>(NLMSG_DATA(&header));
        for_each_attribute<ifaddrmsg>(header, [&](const rtattr& attribute) {
            if (attribute.rta_type == IFA_LOCAL)
                each(static_cast<int>(address->ifa_index), address->ifa_prefixlen, attribute_address(attribute));
        });
    });
}

RouteSession::RouteSession() = default;

// kept_ is set even for an invalid descriptor, so transact then fails instead of opening a socket.
RouteSession::RouteSession(UniqueFd fd) : fd_(std::move(fd)), kept_(true) {}

UniqueFd RouteSession::Open() {
    UniqueFd fd(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (!fd) return fd;
    timeval timeout{1, 0};
    // A socket without the timeout is given up, since a missing answer would block transact for
    // good. The limit holds for each read, so a dump of several buffers may take longer than a
    // second.
    if (setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0) return UniqueFd();
    return fd;
}

// nlmsg_len bytes are sent from the address of `request`, so body and attributes must follow it in
// one piece, as in Message. The headers given to `each` point into buffer_ and last only until the
// next read: what is needed later has to be copied. False can come after part of a dump has been
// handed out.
bool RouteSession::transact(nlmsghdr& request, const std::function<void(const nlmsghdr&)>& each) {
    if (!fd_) {
        if (kept_) return false;
        fd_ = Open();
        if (!fd_) return false;
    }
    // Raised even if the send then fails, so the first request is number 1 and a failed one does
    // not share its number with the next.
    request.nlmsg_seq = ++sequence_;
    if (RetryOnInterrupt([&] { return send(fd_.get(), &request, request.nlmsg_len, 0); }) < 0) return false;
    for (;;) {
        const ssize_t received = RetryOnInterrupt([&] { return recv(fd_.get(), buffer_, sizeof buffer_, 0); });
        if (received <= 0) return false;  // no answer within a second: a late one carries this number
        switch (WalkMessages(buffer_, static_cast<std::size_t>(received), each, sequence_)) {
            case Walk::More: continue;
            case Walk::Done: return true;
            case Walk::Failed: return false;
        }
    }
}

std::optional<Route> LookupRoute(Ipv4 destination) {
    RouteSession session;
    return LookupRoute(destination, session);
}

std::optional<Link> LookupLink(int interface_index) {
    RouteSession session;
    return LookupLink(interface_index, session);
}

NeighbourEntry LookupNeighbour(int interface_index, Ipv4 destination) {
    RouteSession session;
    return neighbour_of(session, interface_index, destination);
}

std::optional<Ipv4> DefaultGateway(int interface_index) {
    rtmsg body{};
    body.rtm_family = AF_INET;
    Message request = make_request(RTM_GETROUTE, NLM_F_DUMP, body);
    std::optional<Ipv4> gateway;
    RouteSession session;
    session.transact(request.header, [&](const nlmsghdr& header) {
        if (header.nlmsg_type != RTM_NEWROUTE || header.nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) return;
        const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(&header));
        if (route->rtm_dst_len != 0 || route->rtm_table != RT_TABLE_MAIN || route->rtm_type != RTN_UNICAST) return;
        int out = 0;
        Ipv4 via;
        for_each_attribute<rtmsg>(header, [&](const rtattr& attribute) {
            if (attribute.rta_type == RTA_OIF) out = static_cast<int>(attribute_u32(attribute));
            if (attribute.rta_type == RTA_GATEWAY) via = attribute_address(attribute);
        });
        if (out == interface_index && !via.IsZero() && !gateway) gateway = via;
    });
    return gateway;
}

int InterfaceOwning(Ipv4 address) {
    RouteSession session;
    return InterfaceOwning(address, session);
}

// No receive timeout is set, unlike on a session's socket, so a blocking read waits until an event
// comes. Changes made before the bind are not reported.
UniqueFd SubscribeNeighbourEvents() {
    UniqueFd fd(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (!fd) return fd;
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_NEIGH;
    // A sweep of 255 addresses makes a few events each; a lost batch costs a read of the table.
    const int buffer = 1 << 20;
    // The result is not needed: with a smaller queue the subscription still works and only
    // overflows sooner, which ReadNeighbourEvents reports as Lost.
    setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    if (bind(fd.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return UniqueFd();
    return fd;
}

Events ReadNeighbourEvents(int fd, const std::function<void(int interface_index, Ipv4 destination)>& each) {
    alignas(nlmsghdr) char buffer[16384];
    const ssize_t received = recv(fd, buffer, sizeof buffer, 0);
    if (Interrupted(received)) return Events::Read;
    if (received < 0) return errno == ENOBUFS ? Events::Lost : Events::Failed;
    WalkMessages(buffer, static_cast<std::size_t>(received), [&](const nlmsghdr& header) {
        if ((header.nlmsg_type != RTM_NEWNEIGH && header.nlmsg_type != RTM_DELNEIGH) ||
            header.nlmsg_len < NLMSG_LENGTH(sizeof(ndmsg)))
            return;
        ndmsg body;
        std::memcpy(&body, NLMSG_DATA(&header), sizeof body);
        if (body.ndm_family != AF_INET) return;
        for_each_attribute<ndmsg>(header, [&](const rtattr& attribute) {
            if (attribute.rta_type == NDA_DST) each(body.ndm_ifindex, attribute_address(attribute));
        });
    });
    return Events::Read;
}

}  // namespace platform::net
