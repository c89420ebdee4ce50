// The two name queries to one host: a connected UDP socket for each, so that the kernel takes only
// the host's own answers from its own port (and reports a closed port at once), and ids drawn at
// random so that an answer meant for another query is not taken. Where the raw-socket helper has
// just resolved the host, the helper sends the query straight to the MAC that answered, from the
// socket's port: the kernel, whose neighbour table the helper cannot write, would otherwise resolve
// the host a second time. Else (no helper, or "not sent") the socket sends it. Asked later, the
// queries run on a probe thread that early_probes.h starts.
#include "platform/probes/host_names.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>

#include <cerrno>

#include "platform/net/classify.h"
#include "platform/net/name_answers.h"
#include "platform/net/netlink.h"
#include "platform/net/retry.h"
#include "platform/net/unique_fd.h"
#include "platform/raw_helper_client/raw_helper_client.h"
#include "platform/probes/early_probes.h"
#include "platform/probes/resolution_pace.h"

namespace platform::early {
namespace {

using Clock = std::chrono::steady_clock;

std::uint16_t random_id() {
    std::uint16_t id = 0;
    if (getrandom(&id, sizeof id, GRND_NONBLOCK) != sizeof id)
        id = static_cast<std::uint16_t>(Clock::now().time_since_epoch().count());
    return id;
}

// One query in flight: its socket (invalid once it is over), its id, and what it found.
struct Query {
    UniqueFd socket;
    std::uint16_t id = 0;
    std::optional<std::string> name;
};

// Whether the helper sent the query for the socket `fd`, connected to the host.
bool helper_sent(int fd, net::Ipv4 address, const net::Target& target, std::uint16_t port, std::uint16_t id) {
    if (!raw_helper::Resolves()) return false;
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) return false;
    net::helper::Request request;
    request.kind = net::helper::Kind::NameQuery;
    request.flags = port == net::kMdnsPort ? net::helper::kMdnsQuery : net::helper::kNetBiosQuery;
    request.interface_index = static_cast<std::uint32_t>(target.route.interface_index);
    request.target = address;
    request.identifier = id;
    request.sequence = ntohs(local.sin_port);
    if (request.sequence < net::helper::kLowestQueryPort) return false;
    // The socket goes with the query: the helper sends only from a port its client holds.
    const std::optional<net::helper::Reply> sent = raw_helper::Ask(request, fd);
    return sent && sent->outcome == net::helper::Outcome::QuerySent;
}

Query send_query(net::Ipv4 address, const net::Target& target, std::uint16_t port, std::uint16_t id,
                 const std::vector<std::uint8_t>& bytes) {
    Query query;
    query.id = id;
    query.socket = UniqueFd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!query.socket) return query;
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = address.NetworkOrder();
    if (connect(query.socket.get(), reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
        query.socket.reset();
        return query;
    }
    if (helper_sent(query.socket.get(), address, target, port, id)) return query;
    // Where the helper resolved the host, the kernel may have no entry for it and resolve it for
    // this datagram: it takes a slot like every resolution this process starts.
    WaitForResolutionSlot();
    if (send(query.socket.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
        query.socket.reset();
    return query;
}

// Reads what has come in for the query; it is over once it has a name or its port is closed.
template <typename Read>
void take_answers(Query& query, Read read) {
    std::uint8_t buffer[4096];
    for (;;) {
        const ssize_t got =
            RetryOnInterrupt([&] { return recv(query.socket.get(), buffer, sizeof buffer, MSG_DONTWAIT); });
        if (got < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK) query.socket.reset();  // ECONNREFUSED: nobody there
            return;
        }
        if (auto name = read(buffer, static_cast<std::size_t>(got)); name && !name->empty()) {
            query.name = std::move(name);
            query.socket.reset();
            return;
        }
    }
}

}  // namespace

std::optional<HostName> AskHostName(net::Ipv4 address, std::chrono::milliseconds wait) {
    const net::Target target = net::Classify(address);
    if (target.reach != net::Reach::Ok) return std::nullopt;
    const auto until = Clock::now() + wait;
    const std::uint16_t mdns_id = random_id(), netbios_id = random_id();
    Query mdns = send_query(address, target, net::kMdnsPort, mdns_id, net::ReversePointerQuery(mdns_id, address));
    Query netbios = send_query(address, target, net::kNetBiosNamePort, netbios_id, net::NodeStatusQuery(netbios_id));
    for (;;) {
        if (mdns.name) return HostName{*mdns.name, NameSource::Mdns};
        if (!mdns.socket && !netbios.socket) break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) break;
        pollfd waiting[2] = {{mdns.socket ? mdns.socket.get() : -1, POLLIN, 0},
                             {netbios.socket ? netbios.socket.get() : -1, POLLIN, 0}};
        const int ready = poll(waiting, 2, static_cast<int>(left));
        if (ready < 0 && !Interrupted(ready)) break;
        if (waiting[0].revents)
            take_answers(mdns, [&](const std::uint8_t* data, std::size_t size) {
                return net::ReadReversePointerAnswer(data, size, mdns.id, address);
            });
        if (waiting[1].revents)
            take_answers(netbios, [&](const std::uint8_t* data, std::size_t size) {
                return net::ReadNodeStatusAnswer(data, size, netbios.id);
            });
    }
    if (netbios.name) return HostName{*netbios.name, NameSource::NetBios};
    return std::nullopt;
}

void AskHostNameLater(net::Ipv4 address, std::function<void(std::optional<HostName>)> deliver) {
    RunProbeLater([address, deliver = std::move(deliver)] { deliver(AskHostName(address)); });
}

}  // namespace platform::early
