// Route, address, link and neighbour queries over rtnetlink, for the ARP and ICMP stand-ins. Which
// destinations a sweep may resolve is decided on top of them (classify.h).
#pragma once

#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/net/ipv4.h"
#include "platform/net/unique_fd.h"
#include "platform/net/wire.h"

namespace platform::net {

// Where the kernel would send a packet for an address.
struct Route {
    std::uint8_t type = 0;  // RTN_UNICAST, RTN_LOCAL, RTN_BROADCAST, ...
    int interface_index = 0;
    Ipv4 gateway;  // zero: directly connected
    Ipv4 source;   // the preferred source address
};

struct Link {
    std::string name;
    MacAddress mac{};
    unsigned flags = 0;       // IFF_UP, IFF_LOOPBACK, ...
    unsigned short type = 0;  // ARPHRD_ETHER, ...
};

enum class Neighbour { Unknown, Incomplete, Reachable, Stale, Delay, Probe, Failed, Permanent, NoArp };

struct NeighbourEntry {
    Neighbour state = Neighbour::Unknown;
    MacAddress mac{};
};

// One rtnetlink socket for a run of requests, such as the three of a classification. Each request
// carries a sequence number of its own and only answers that carry it count, so an answer that came
// too late for an earlier request is never taken for a later one's. Opened at the first request, or
// given at start and kept for good (a process that may open no socket later).
class RouteSession {
public:
    RouteSession();
    explicit RouteSession(UniqueFd kept);
    // A route socket whose reads give up after a second.
    static UniqueFd Open();
    // Sends `request` (an nlmsghdr followed by its body, nlmsg_len bytes) under a new sequence
    // number and hands every answer message to `each`. False on a socket error, a negative
    // acknowledgement or no answer within a second.
    bool transact(nlmsghdr& request, const std::function<void(const nlmsghdr&)>& each);

private:
    UniqueFd fd_;
    bool kept_ = false;
    std::uint32_t sequence_ = 0;
    alignas(nlmsghdr) char buffer_[32768];
};

std::optional<Route> LookupRoute(Ipv4 destination);
std::optional<Link> LookupLink(int interface_index);
// The kernel's neighbour entry for the address on the interface (Unknown when there is none).
NeighbourEntry LookupNeighbour(int interface_index, Ipv4 destination);
// A subscription to the kernel's neighbour table events (entries created, changed or deleted);
// no privilege needed. Invalid when it cannot be made.
UniqueFd SubscribeNeighbourEvents();
// Waits for the next batch of events on the subscription and names the entry (interface, IPv4
// address) each is about. Lost: the kernel dropped events (its queue was full), so any entry may
// have changed; Failed: the subscription is broken.
enum class Events { Read, Lost, Failed };
Events ReadNeighbourEvents(int fd, const std::function<void(int interface_index, Ipv4 destination)>& each);

// The gateway of the main table's default route out of the interface, or none. Reads the routing
// table only.
std::optional<Ipv4> DefaultGateway(int interface_index);

// The interface that holds `address` as one of its own, or 0.
int InterfaceOwning(Ipv4 address);

// The same queries on the caller's session, which a run of them shares.
std::optional<Route> LookupRoute(Ipv4 destination, RouteSession& session);
std::optional<Link> LookupLink(int interface_index, RouteSession& session);
int InterfaceOwning(Ipv4 address, RouteSession& session);
// Every IPv4 address the machine holds: its interface, its prefix length and the address, from one
// dump of the address table.
void ForEachLocalAddress(RouteSession& session,
                         const std::function<void(int interface_index, int prefix_length, Ipv4 local)>& each);

// One received buffer of answers to a request: each answer message goes to `each`. More: the answer
// goes on in the next buffer; Done: it ended (NLMSG_DONE, a positive acknowledgement or a message
// that is not part of a multi-part answer); Failed: a negative or short acknowledgement. Reads only
// what the NLMSG_OK walk has bounded; `buffer` is aligned for nlmsghdr. With `sequence`, messages
// that carry another number are passed over.
enum class Walk { More, Done, Failed };
Walk WalkMessages(const void* buffer, std::size_t length, const std::function<void(const nlmsghdr&)>& each,
                  std::optional<std::uint32_t> sequence = std::nullopt);

// The attributes that follow a body of `body_size` bytes in `header`, within its length.
void ForEachAttribute(const nlmsghdr& header, std::size_t body_size, const std::function<void(const rtattr&)>& each);

}  // namespace platform::net
