// The helper's ARP engine driven as a client and a link might: requests under ids that are reused
// and for targets that repeat, answers (right, from elsewhere, to someone else), a queue that stays
// full, time that jumps, and the pair closing with requests in flight. Checked after every step:
// each request gets exactly one outcome, for its own target, never a second one under its id while
// it is asked; a refused request changes nothing; an answer comes only from its target; silence
// only once its listening time is over; and once every outcome is given nothing is left behind
// (no address being resolved, no entry of an index, none in the rounds of requests).
#include <arpa/inet.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "platform/raw_helper/arp_engine.h"

using namespace platform::raw_helper;
using platform::net::ArpPacket;
using platform::net::Ipv4;

namespace {

constexpr MacAddress kOurs = {2, 0, 0, 0, 0, 0xFA};
constexpr int kInterface = 2;

Ipv4 source() { return Ipv4(192, 168, 0, 250); }
Ipv4 host(unsigned n) { return Ipv4(192, 168, 0, static_cast<std::uint8_t>(1 + n % 6)); }  // six targets
MacAddress mac_of(Ipv4 address) { return {2, 0, 0, 0, 1, static_cast<std::uint8_t>(address.Host())}; }

void check(bool holds) {
    if (!holds) std::abort();
}

struct FakeLink {
    std::deque<std::vector<std::uint8_t>> queue;
    std::deque<int> interfaces;
    std::deque<Ipv4> answers_for;        // per queued packet: the target it answers, or zero
    std::map<Ipv4, int> answers_queued;  // by target
    bool full = false;
    std::size_t sent = 0;

    PacketLink link() {
        return PacketLink{[this](int, const std::uint8_t*, std::size_t) {
                              if (full) return false;
                              ++sent;
                              return true;
                          },
                          [this](std::uint8_t* buffer, std::size_t size, PacketLink::Received& received) {
                              if (queue.empty()) return PacketLink::Read::Empty;
                              const std::vector<std::uint8_t> packet = queue.front();
                              const int interface_index = interfaces.front();
                              if (!answers_for.front().IsZero() && --answers_queued[answers_for.front()] == 0)
                                  answers_queued.erase(answers_for.front());
                              queue.pop_front();
                              interfaces.pop_front();
                              answers_for.pop_front();
                              const std::size_t length = std::min(size, packet.size());
                              std::copy_n(packet.begin(), length, buffer);
                              received = {length, interface_index, false};
                              return PacketLink::Read::Packet;
                          }};
    }
};

// What the engine was asked and has not yet ended, as the test keeps it.
struct Asked {
    Ipv4 target;
    Clock::time_point added;
    bool answerable = false;  // a reply to it was queued while it was asked
};

struct Run {
    FakeLink link;
    FramePacer pacer;
    ArpEngine engine{link.link(), pacer};
    Clock::time_point now = Clock::time_point() + std::chrono::hours(1);
    std::map<std::uint32_t, Asked> asked;  // by id

    void add(std::uint32_t id, Ipv4 target) {
        // A reply still queued counts as soon as the address's first request has gone.
        asked[id] = Asked{target, now, link.answers_queued.count(target) > 0};
    }

    void turn() {
        engine.turn(now, [&](const ArpEngine::Ended& ended) {
            const auto found = asked.find(ended.id);
            check(found != asked.end());  // one outcome, and only for a request in flight
            check(ended.target == found->second.target);
            if (ended.mac) {
                check(found->second.answerable);
                check(*ended.mac == mac_of(ended.target));
            } else {
                check(now - found->second.added >= ArpEngine::kListenFor);
            }
            asked.erase(found);
        });
        check(engine.in_flight() == asked.size());
    }

    // Every request still asked ends, at the latest once its requests have gone out and its
    // listening time (and that of a queue not read to its end) is over; then nothing is held.
    void finish() {
        link.full = false;
        // A slot a millisecond: every request still to go has gone within three per address, and
        // the last is listened for and drained.
        const auto until = now + std::chrono::milliseconds(3 * asked.size() + 2500);
        while (!asked.empty() && now < until) {
            now += std::chrono::milliseconds(1);
            turn();
        }
        check(asked.empty());
        turn();
        const ArpEngine::Footprint held = engine.footprint();
        check(held.resolving == 0 && held.indexed == 0 && held.queued == 0);
        check(held.answers <= ArpEngine::kMostAnswersKept);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto run = std::make_unique<Run>();
    for (std::size_t at = 0; at + 2 < size; at += 3) {
        const std::uint8_t what = data[at], a = data[at + 1], b = data[at + 2];
        switch (what % 7) {
            case 0: {  // a request
                const std::uint32_t id = a % 8;
                const Ipv4 target = host(b);
                const bool in_flight = run->asked.count(id) > 0;
                const ArpEngine::Added added =
                    run->engine.add(id, ArpSender{kInterface, kOurs, source(), (b & 0x80) != 0}, target);
                check((added == ArpEngine::Added::IdInFlight) == in_flight);
                if (!in_flight) run->add(id, target);
                check(run->engine.in_flight() == run->asked.size());
                break;
            }
            case 1: {  // a reply, from a target or elsewhere, to us or to someone else, on our link or another
                if (run->link.queue.size() > 20000) break;
                ArpPacket reply;
                reply.operation = (b & 0x40) ? ArpPacket::kRequest : ArpPacket::kReply;
                reply.sender_ip = (b & 0x20) ? Ipv4::FromHostOrder(0x0A000001u + a) : host(a);
                reply.sender_mac = mac_of(reply.sender_ip);
                reply.target_ip = (b & 0x01) ? Ipv4(192, 168, 0, 251) : source();
                reply.target_mac = kOurs;
                if (b & 0x02) reply.target_mac[5] ^= 1;
                const int interface_index = (b & 0x04) ? kInterface + 1 : kInterface;
                std::uint8_t bytes[ArpPacket::kWireSize];
                reply.write(bytes);
                std::vector<std::uint8_t> packet(bytes, bytes + sizeof bytes);
                if (b & 0x08) packet.resize(a % ArpPacket::kWireSize);  // cut short
                const bool matches = !(b & 0x4F) && !(b & 0x20);
                const int copies = (b & 0x10) ? 1 + a % 64 : 1;
                for (int copy = 0; copy < copies; ++copy) {
                    run->link.queue.push_back(packet);
                    run->link.interfaces.push_back(interface_index);
                    run->link.answers_for.push_back(matches ? reply.sender_ip : Ipv4());
                    if (matches) ++run->link.answers_queued[reply.sender_ip];
                }
                // Only an address whose first request has gone may take it; the test cannot see that,
                // so any resolution of the target may.
                if (matches)
                    for (auto& [id, asked] : run->asked)
                        if (asked.target == reply.sender_ip) asked.answerable = true;
                break;
            }
            case 2: run->now += std::chrono::milliseconds(a * 10 + b % 10); break;
            case 3: run->turn(); break;
            case 4: run->link.full = (a & 1) != 0; break;
            case 5: {  // the pair closes: the engine goes with every request in flight
                run = std::make_unique<Run>();
                break;
            }
            case 6: {  // a burst of requests under fresh and reused ids for one target
                for (unsigned n = 0; n < a % 32; ++n) {
                    const std::uint32_t id = (b + n) % 16;
                    const bool in_flight = run->asked.count(id) > 0;
                    const ArpEngine::Added added =
                        run->engine.add(id, ArpSender{kInterface, kOurs, source(), false}, host(b));
                    check((added == ArpEngine::Added::IdInFlight) == in_flight);
                    if (!in_flight) run->add(id, host(b));
                }
                break;
            }
        }
    }
    run->finish();
    return 0;
}
