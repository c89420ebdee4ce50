// The helper's server as a client meets it, over a real socket pair, with its packet socket, its
// frames to answered hosts and its route lookup stood in for: what it refuses and with which
// outcome, what counts as an ARP answer, and what may leave to which MAC. Also the name queries'
// pace on their own, on a clock the test moves.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/net/helper_protocol.h"
#include "platform/net/unique_fd.h"
#include "platform/raw_helper/name_queries.h"
#include "platform/raw_helper/server.h"

namespace {

using namespace platform::raw_helper;
using namespace platform::net::helper;
using platform::UniqueFd;
using platform::net::ArpPacket;
using platform::net::Ipv4;
using namespace std::chrono_literals;

constexpr MacAddress kOurs = {2, 0, 0, 0, 0, 0xFA};
constexpr MacAddress kHost = {2, 0, 0, 0, 0, 0x02};
constexpr std::uint32_t kInterface = 2;
constexpr Ipv4 kSource(10, 0, 0, 250);

// The route lookup's stand-in: 10.0.0.1 to .9 are hosts behind interface 2, .250 is our own; so is
// 127.0.0.2, sent to from 127.0.0.1, for the name queries, whose sockets a test binds and connects
// there without sending anything.
constexpr Ipv4 kLoopbackSource(127, 0, 0, 1);
constexpr Ipv4 kLoopbackHost(127, 0, 0, 2);

platform::net::Target classify(Ipv4 address) {
    platform::net::Target target;
    target.route = {RTN_UNICAST, static_cast<int>(kInterface), Ipv4(), kSource};
    target.link = {"eth0", kOurs, IFF_UP, ARPHRD_ETHER};
    if (address == kLoopbackHost) {
        target.route.source = kLoopbackSource;
        target.reach = platform::net::Reach::Ok;
    } else if (address >= Ipv4(10, 0, 0, 1) && address <= Ipv4(10, 0, 0, 9)) target.reach = platform::net::Reach::Ok;
    else if (address == kSource) target.reach = platform::net::Reach::Own;
    return target;
}

// One server serving on a thread of its own; the test is its client.
class Helper {
public:
    struct Frame {
        int interface_index;
        MacAddress mac;
    };
    // Every frame that left, ARP request or frame to an answered host, in order.
    struct Sent {
        std::chrono::steady_clock::time_point at;
        bool arp;
    };

    Helper() {
        int pair[2], packet[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair), 0);
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_DGRAM, 0, packet), 0);
        client_ = UniqueFd(pair[0]);
        served_ = UniqueFd(pair[1]);
        wire_ = UniqueFd(packet[0]);
        packet_ = UniqueFd(packet[1]);
        Links links{PacketLink{[this](int, const std::uint8_t* bytes, std::size_t length) {
                                   const auto request = ArpPacket::read(bytes, length);
                                   std::lock_guard lock(mutex_);
                                   if (request) asked_.push_back(request->target_ip);
                                   sent_.push_back({std::chrono::steady_clock::now(), true});
                                   return true;
                               },
                               [this](std::uint8_t* buffer, std::size_t size, PacketLink::Received& received) {
                                   const ssize_t length = recv(packet_.get(), buffer, size, MSG_DONTWAIT);
                                   if (length < 0) return PacketLink::Read::Empty;
                                   received = {static_cast<std::size_t>(length), static_cast<int>(kInterface), false};
                                   return PacketLink::Read::Packet;
                               }},
                    [this](int interface_index, const MacAddress& mac, const std::uint8_t*, std::size_t) {
                        std::lock_guard lock(mutex_);
                        frames_.push_back({interface_index, mac});
                        sent_.push_back({std::chrono::steady_clock::now(), false});
                        return true;
                    },
                    classify};
        server_ = std::make_unique<Server>(Sockets{served_.get(), packet_.get(), -1}, std::move(links));
        serving_ = std::thread([this] { ended_ = server_->run(); });
        const std::optional<Reply> ready = next();
        EXPECT_TRUE(ready && ready->outcome == Outcome::Ready);
    }
    ~Helper() {
        client_.reset();  // the client's end closes: the server's work is over
        serving_.join();
        EXPECT_EQ(ended_, 0) << "it ends as its client's end closes";
    }

    void send(const Request& request, int socket = -1) {
        ASSERT_EQ(SendRequest(client_.get(), request, socket), static_cast<long>(Request::kWireSize));
    }
    void send_bytes(const std::uint8_t* bytes, std::size_t length) {
        ASSERT_EQ(::send(client_.get(), bytes, length, 0), static_cast<ssize_t>(length));
    }
    // The next outcome, or none within `within`.
    std::optional<Reply> next(std::chrono::milliseconds within = 3000ms) {
        pollfd readable{client_.get(), POLLIN, 0};
        if (poll(&readable, 1, static_cast<int>(within.count())) <= 0) return std::nullopt;
        std::uint8_t message[64];
        const ssize_t length = recv(client_.get(), message, sizeof message, MSG_DONTWAIT);
        if (length <= 0) return std::nullopt;
        return Reply::read(message, static_cast<std::size_t>(length));
    }
    // Outcomes by id until `count` have come (or 3 s pass without one).
    std::map<std::uint32_t, Reply> outcomes(std::size_t count) {
        std::map<std::uint32_t, Reply> by_id;
        while (by_id.size() < count)
            if (const std::optional<Reply> reply = next()) by_id.emplace(reply->id, *reply);
            else break;
        return by_id;
    }
    // Waits until an ARP request for `target` has gone out.
    bool asked(Ipv4 target) {
        for (int i = 0; i < 300; ++i) {
            {
                std::lock_guard lock(mutex_);
                if (std::find(asked_.begin(), asked_.end(), target) != asked_.end()) return true;
            }
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
    // `from` answers our request for it, naming `mac`.
    void answer(Ipv4 from, const MacAddress& mac) {
        ArpPacket reply;
        reply.operation = ArpPacket::kReply;
        reply.sender_ip = from;
        reply.sender_mac = mac;
        reply.target_ip = classify(from).route.source;
        reply.target_mac = kOurs;
        std::uint8_t bytes[ArpPacket::kWireSize];
        reply.write(bytes);
        ASSERT_EQ(::send(wire_.get(), bytes, sizeof bytes, 0), static_cast<ssize_t>(sizeof bytes));
    }
    std::vector<Frame> frames() {
        std::lock_guard lock(mutex_);
        return frames_;
    }
    std::vector<Sent> sent() {
        std::lock_guard lock(mutex_);
        return sent_;
    }

private:
    UniqueFd client_, served_, wire_, packet_;
    std::mutex mutex_;
    std::vector<Ipv4> asked_;
    std::vector<Frame> frames_;
    std::vector<Sent> sent_;
    std::unique_ptr<Server> server_;
    std::thread serving_;
    int ended_ = -1;
};

// A UDP socket bound to `local` and connected to `peer` at `peer_port`; `port` is the one it was given.
UniqueFd query_socket(Ipv4 local, Ipv4 peer, std::uint16_t peer_port, std::uint16_t& port) {
    UniqueFd socket(::socket(AF_INET, SOCK_DGRAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = local.NetworkOrder();
    EXPECT_EQ(bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    address.sin_addr.s_addr = peer.NetworkOrder();
    address.sin_port = htons(peer_port);
    EXPECT_EQ(connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return socket;
}

Request resolve(std::uint32_t id, const char* target, std::uint32_t interface_index = kInterface) {
    Request request;
    request.kind = Kind::Resolve;
    request.id = id;
    request.interface_index = interface_index;
    request.target = *Ipv4::Parse(target);
    return request;
}

Request send_only_echo(std::uint32_t id, const char* target) {
    Request request = resolve(id, target);
    request.kind = Kind::Echo;
    request.flags = kSendOnly;
    request.identifier = 0x1234;
    request.sequence = static_cast<std::uint16_t>(id);
    return request;
}

Request alive(std::uint32_t id) {
    Request request;
    request.kind = Kind::Alive;
    request.id = id;
    return request;
}

testing::AssertionResult next_is(Helper& helper, Outcome outcome, std::uint32_t id) {
    const std::optional<Reply> reply = helper.next();
    if (!reply) return testing::AssertionFailure() << "no outcome";
    if (reply->outcome != outcome || reply->id != id)
        return testing::AssertionFailure() << "outcome " << static_cast<int>(reply->outcome) << " for id " << reply->id;
    return testing::AssertionSuccess();
}

TEST(HelperServer, EachRefusalHasItsOwnOutcomeAndWhatIsInFlightGoesOn) {
    Helper helper;
    helper.send(resolve(1, "10.0.0.2"));
    ASSERT_TRUE(helper.asked(Ipv4(10, 0, 0, 2)));
    const std::uint8_t nothing[1] = {};
    Request::Wire other_version = resolve(6, "10.0.0.2").write();
    other_version[0] = 2;
    struct Case {
        const char* what;
        std::optional<Request> request;  // none: the bytes below
        const std::uint8_t* bytes;
        std::size_t length;
        Outcome outcome;
        std::uint32_t id;
    };
    const Case cases[] = {
        {"a second request of an id in flight", resolve(1, "10.0.0.3"), nullptr, 0, Outcome::IdInFlight, 1},
        {"a host off every link", resolve(2, "192.168.7.7"), nullptr, 0, Outcome::NotOnLink, 2},
        {"a host behind another interface than named", resolve(3, "10.0.0.3", kInterface + 1), nullptr, 0,
         Outcome::NotOnLink, 3},
        {"our own address, to resolve", resolve(4, "10.0.0.250"), nullptr, 0, Outcome::NotOnLink, 4},
        {"a message of no bytes", std::nullopt, nothing, 0, Outcome::Malformed, 0},
        {"another version", std::nullopt, other_version.data(), other_version.size(), Outcome::Malformed, 6},
        {"whether it serves", alive(7), nullptr, 0, Outcome::Alive, 7},
    };
    for (const Case& c : cases) {
        if (c.request) helper.send(*c.request);
        else helper.send_bytes(c.bytes, c.length);
        EXPECT_TRUE(next_is(helper, c.outcome, c.id)) << c.what << ": the helper answers, and serves on";
    }
    // The first request of id 1 still gets its own outcome.
    helper.answer(Ipv4(10, 0, 0, 2), kHost);
    const std::optional<Reply> answered = helper.next();
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->outcome, Outcome::Answered);
    EXPECT_EQ(answered->id, 1u);
    EXPECT_EQ(answered->mac, kHost);
}

// ARP requests and echoes to a host that answered: while both wait they take the slots in turn, so
// that neither holds the other back; while the answers come back promptly, the echoes go in the
// requests' gaps (never two frames within half a slot), and once an answer came back late (it
// waited in a queue on the way), all of them share one pace, one a millisecond.
TEST(HelperServer, ArpRequestsAndEchoesTakeTheSlotsInTurnOfOnePaceOnceAnAnswerCameLate) {
    for (const bool late : {false, true}) {
        SCOPED_TRACE(late ? "an answer came late" : "every answer came promptly");
        Helper helper;
        helper.send(resolve(1, "10.0.0.2"));
        ASSERT_TRUE(helper.asked(Ipv4(10, 0, 0, 2)));
        helper.answer(Ipv4(10, 0, 0, 2), kHost);
        ASSERT_TRUE(next_is(helper, Outcome::Answered, 1));
        if (late) {
            helper.send(resolve(2, "10.0.0.1"));
            ASSERT_TRUE(helper.asked(Ipv4(10, 0, 0, 1)));
            std::this_thread::sleep_for(FramePacer::kQueued + 20ms);
            helper.answer(Ipv4(10, 0, 0, 1), kHost);
            ASSERT_TRUE(next_is(helper, Outcome::Answered, 2));
        }
        constexpr std::uint32_t kEchoes = 20;
        for (std::uint32_t id = 100; id < 100 + kEchoes; ++id) helper.send(send_only_echo(id, "10.0.0.2"));
        for (std::uint32_t id = 10; id < 17; ++id) {  // 10.0.0.3 to .9, silent: three requests each
            char address[16];
            std::snprintf(address, sizeof address, "10.0.0.%u", id - 7);
            helper.send(resolve(id, address));
        }
        EXPECT_EQ(helper.outcomes(kEchoes).size(), kEchoes) << "every echo went";
        const std::vector<Helper::Sent> sent = helper.sent();
        ASSERT_GE(sent.size(), 1 + kEchoes + 7);
        // From the first echo on, the next 2 x 7 frames hold about 7 ARP requests and 7 echoes; and
        // any ten frames in a row, of either kind, take ten slots of one pace, or five of two lanes
        // (3/4 ms is kept for the moments the test reads them at).
        std::size_t first = 1;
        while (first < sent.size() && sent[first].arp) ++first;
        ASSERT_LT(first + 14, sent.size());
        std::size_t arp = 0;
        for (std::size_t i = first; i < first + 14; ++i) arp += sent[i].arp;
        EXPECT_GE(arp, 5u);
        EXPECT_LE(arp, 9u);
        const auto ten_frames = late ? 9ms : 4ms;
        for (std::size_t i = first + 10; i < sent.size(); ++i)
            EXPECT_GE(sent[i].at - sent[i - 10].at, ten_frames) << "frames " << i - 10 << " to " << i;
    }
}

TEST(HelperServer, PastTheMostInFlightARequestIsBusyButAnAliveIsAnswered) {
    Helper helper;
    for (std::uint32_t id = 1; id <= kMostInFlight; ++id) helper.send(resolve(id, "10.0.0.3"));
    helper.send(resolve(5000, "10.0.0.4"));
    helper.send(alive(5001));
    EXPECT_TRUE(next_is(helper, Outcome::Busy, 5000));
    EXPECT_TRUE(next_is(helper, Outcome::Alive, 5001));
}

TEST(HelperServer, AGroupOrZeroMacIsNoAnswerAndNothingGoesToIt) {
    Helper helper;
    const std::pair<const char*, MacAddress> lies[] = {
        {"10.0.0.5", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},  // broadcast
        {"10.0.0.6", {0x01, 0x00, 0x5E, 0x00, 0x00, 0xFB}},  // IPv4 multicast
        {"10.0.0.7", {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},  // nobody
        {"10.0.0.8", {0x33, 0x33, 0x00, 0x00, 0x00, 0x01}},  // IPv6 multicast
    };
    helper.send(resolve(2, "10.0.0.2"));
    std::uint32_t id = 10;
    for (const auto& [address, mac] : lies) helper.send(resolve(id++, address));
    for (const auto& [address, mac] : lies) {
        ASSERT_TRUE(helper.asked(*Ipv4::Parse(address))) << address;
        helper.answer(*Ipv4::Parse(address), mac);
    }
    ASSERT_TRUE(helper.asked(Ipv4(10, 0, 0, 2)));
    helper.answer(Ipv4(10, 0, 0, 2), kHost);
    const std::map<std::uint32_t, Reply> resolved = helper.outcomes(1 + std::size(lies));
    ASSERT_EQ(resolved.size(), 1 + std::size(lies));
    EXPECT_EQ(resolved.at(2).outcome, Outcome::Answered);
    for (std::uint32_t lied = 10; lied < id; ++lied)
        EXPECT_EQ(resolved.at(lied).outcome, Outcome::NoAnswer) << lies[lied - 10].first;

    // Echoes and name queries go only to the host that answered with its own MAC.
    helper.send(send_only_echo(20, "10.0.0.2"));
    id = 30;
    for (const auto& [address, mac] : lies) helper.send(send_only_echo(id++, address));
    Request query = resolve(40, "10.0.0.5");
    query.kind = Kind::NameQuery;
    query.flags = kNetBiosQuery;
    query.sequence = 40000;
    helper.send(query);
    const std::map<std::uint32_t, Reply> sent = helper.outcomes(2 + std::size(lies));
    ASSERT_EQ(sent.size(), 2 + std::size(lies));
    EXPECT_EQ(sent.at(20).outcome, Outcome::EchoSent);
    for (std::uint32_t lied = 30; lied < id; ++lied) EXPECT_EQ(sent.at(lied).outcome, Outcome::EchoNotSent);
    EXPECT_EQ(sent.at(40).outcome, Outcome::QueryNotSent);
    const std::vector<Helper::Frame> frames = helper.frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].mac, kHost);
    EXPECT_EQ(frames[0].interface_index, static_cast<int>(kInterface));
}

TEST(HelperServer, ANameQueryLeavesOnlyFromAPortItsClientProvesItHolds) {
    Helper helper;
    helper.send(resolve(1, "127.0.0.2"));
    ASSERT_TRUE(helper.asked(kLoopbackHost));
    helper.answer(kLoopbackHost, kHost);
    ASSERT_TRUE(next_is(helper, Outcome::Answered, 1));

    std::uint16_t port = 0, other_port = 0;
    const UniqueFd own = query_socket(kLoopbackSource, kLoopbackHost, 137, port);
    const UniqueFd to_mdns = query_socket(kLoopbackSource, kLoopbackHost, 5353, other_port);
    std::uint16_t elsewhere_port = 0;
    const UniqueFd elsewhere = query_socket(Ipv4(127, 0, 0, 3), kLoopbackHost, 137, elsewhere_port);
    int unix_ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM, 0, unix_ends), 0);
    const UniqueFd unix_end(unix_ends[0]), unix_other(unix_ends[1]);
    struct Case {
        const char* what;
        int socket;
        std::uint16_t port;  // the port the query names
        Outcome outcome;
    };
    const Case cases[] = {
        {"no socket", -1, port, Outcome::PortNotHeld},
        {"a socket of another port than named", own.get(), other_port, Outcome::PortNotHeld},
        {"a socket connected to the host's other name port", to_mdns.get(), other_port, Outcome::PortNotHeld},
        {"a socket bound on another address than the query leaves from", elsewhere.get(), elsewhere_port,
         Outcome::PortNotHeld},
        {"no UDP socket at all", unix_end.get(), port, Outcome::PortNotHeld},
        {"its own socket", own.get(), port, Outcome::QuerySent},
    };
    std::uint32_t id = 10;
    for (const Case& c : cases) {
        Request query = resolve(id, "127.0.0.2");
        query.kind = Kind::NameQuery;
        query.flags = kNetBiosQuery;
        query.sequence = c.port;
        helper.send(query, c.socket);
        EXPECT_TRUE(next_is(helper, c.outcome, id)) << c.what;
        ++id;
    }
    const std::vector<Helper::Frame> frames = helper.frames();
    ASSERT_EQ(frames.size(), 1u) << "only the query from its own socket's port went out";
    EXPECT_EQ(frames[0].mac, kHost);
    // Only a name query carries a socket.
    helper.send(send_only_echo(id, "127.0.0.2"), own.get());
    EXPECT_TRUE(next_is(helper, Outcome::Malformed, id));
    EXPECT_EQ(helper.frames().size(), 1u);
}

TEST(NameQueries, EachTakesASlotTwiceAsLongOnAWirelessLink) {
    for (const bool wireless : {false, true}) {
        FramePacer pacer;
        std::vector<MacAddress> sent_to;
        NameQueries names(
            [&](int, const MacAddress& mac, const std::uint8_t*, std::size_t) {
                sent_to.push_back(mac);
                return true;
            },
            pacer);
        const ArpEngine::Answer host{{static_cast<int>(kInterface), kOurs, kLoopbackSource, wireless}, kHost, {}};
        std::uint16_t port = 0;
        for (std::uint32_t id = 1; id <= 3; ++id) {
            UniqueFd socket = query_socket(kLoopbackSource, kLoopbackHost, 137, port);
            ASSERT_TRUE(names.add(id, host, kLoopbackHost, NameQueries::Protocol::NetBios, 7, port, std::move(socket)));
        }
        const Clock::time_point start = Clock::time_point() + 1h;
        std::vector<int> sent_at_ms;
        for (int ms = 0; ms < 10; ++ms)
            if (const auto sent = names.turn(start + std::chrono::milliseconds(ms))) {
                EXPECT_TRUE(sent->at);
                sent_at_ms.push_back(ms);
            }
        EXPECT_EQ(sent_at_ms, wireless ? std::vector<int>({0, 2, 4}) : std::vector<int>({0, 1, 2}))
            << (wireless ? "wireless" : "wired");
        EXPECT_EQ(sent_to, std::vector<MacAddress>(3, kHost));
        // Straight to a host, on a wired link whose answers come promptly, they go in the gaps and
        // hold no broadcast (an ARP request) back past their own moment; on a wireless one they
        // take the broadcasts' slots, and the next waits for the end of the last query's.
        EXPECT_EQ(pacer.next_slot(), start + std::chrono::milliseconds(sent_at_ms.back() + (wireless ? 2 : 0)));
    }
}

}  // namespace
