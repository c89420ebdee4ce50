// The helper's ARP engine on a link of the test's own, on a clock the test moves: when requests go
// out, which replies end which address's resolution, how long an address is listened for, and how long an answer is
// kept for the echo.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <deque>
#include <optional>
#include <vector>

#include "platform/raw_helper/arp_engine.h"

namespace {

using namespace platform::raw_helper;
using platform::net::ArpPacket;
using platform::net::Ipv4;
using namespace std::chrono_literals;

constexpr MacAddress kOurs = {2, 0, 0, 0, 0, 0xFA};
constexpr MacAddress kHost = {2, 0, 0, 0, 0, 0x02};
const Ipv4 kSource = Ipv4(192, 168, 0, 250);
const Ipv4 kTarget = Ipv4(192, 168, 0, 2);

// The link the engine is given: sends and reads on this.
class FakeLink {
public:
    struct Sent {
        int interface_index;
        Ipv4 target;
        Clock::time_point when;
    };
    // broadcast() stamps requests with this value, so it must be moved before the engine's turn
    // runs. Engine::at does both in that order.
    Clock::time_point now{};  // the turn's time, set by the test
    std::vector<Sent> sent;
    bool full = false;  // the device's queue is full: nothing leaves
    struct Queued {
        std::vector<std::uint8_t> packet;
        int interface_index;
    };
    std::deque<Queued> queue;

    PacketLink link() {
        return PacketLink{[this](int interface_index, const std::uint8_t* packet, std::size_t length) {
                              return broadcast(interface_index, packet, length);
                          },
                          [this](std::uint8_t* buffer, std::size_t size, PacketLink::Received& received) {
                              return receive(buffer, size, received);
                          }};
    }
    bool broadcast(int interface_index, const std::uint8_t* packet, std::size_t length) {
        if (full) return false;
        const auto request = ArpPacket::read(packet, length);
        sent.push_back({interface_index, request ? request->target_ip : Ipv4(), now});
        return true;
    }
    PacketLink::Read receive(std::uint8_t* buffer, std::size_t size, PacketLink::Received& received) {
        if (queue.empty()) return PacketLink::Read::Empty;
        const Queued next = queue.front();
        queue.pop_front();
        const std::size_t length = std::min(size, next.packet.size());
        std::copy_n(next.packet.begin(), length, buffer);
        received = {length, next.interface_index, false};
        return PacketLink::Read::Packet;
    }
    // A reply from `mac` at `from` to `to_ip`/`to_mac`, arriving on `interface_index`.
    void reply(Ipv4 from, const MacAddress& mac, Ipv4 to_ip, const MacAddress& to_mac, int interface_index = 2) {
        ArpPacket packet;
        packet.operation = ArpPacket::kReply;
        packet.sender_ip = from;
        packet.sender_mac = mac;
        packet.target_ip = to_ip;
        packet.target_mac = to_mac;
        std::uint8_t bytes[ArpPacket::kWireSize];
        packet.write(bytes);
        queue.push_back({{bytes, bytes + sizeof bytes}, interface_index});
    }
};

struct Engine {
    FakeLink link;
    FramePacer pacer;
    ArpEngine engine{link.link(), pacer};
    // The start that the offsets given to at() and run() are counted from; it does not move. Some
    // tests rebuild it as Clock::time_point() + 1h, so a change here has to be made there too.
    Clock::time_point now = Clock::time_point() + 1h;
    std::vector<ArpEngine::Ended> ended;

    // Runs parallel to `ended`: entry i is the time of the turn that reported outcome i. Both are
    // filled in the same callback.
    std::vector<Clock::time_point> ended_at;

    void at(Clock::duration since_start) {
        link.now = now + since_start;
        engine.turn(link.now, [&](const ArpEngine::Ended& end) {
            ended.push_back(end);
            ended_at.push_back(link.now);
        });
    }
    ArpEngine::Added ask(std::uint32_t id, Ipv4 target = kTarget, bool wireless = false, int interface_index = 2,
                         bool late = false) {
        return engine.add(id, ArpSender{interface_index, kOurs, kSource, wireless}, target, late);
    }
    // Turns as the serving loop takes them, woken every 100 us, until nothing is asked.
    void run(Clock::duration from = 0ms, Clock::duration until = 10s) {
        for (Clock::duration t = from; t < until && (t == from || engine.in_flight() > 0); t += 100us) at(t);
    }
};

TEST(ArpEngine, AnAddressIsAskedThreeTimes350msApartAndGivenUpAt1100ms) {
    Engine e;
    e.ask(1);
    // The times stand in pairs around each edge: at 349 ms the second request has not gone, at 350
    // ms it has, and the same for the third at 699 and 700 ms. At 1099 ms the address is still
    // listened for, though nothing more is sent.
    const std::pair<Clock::duration, std::size_t> requests_by[] = {{0ms, 1},   {349ms, 1}, {350ms, 2},
                                                                   {699ms, 2}, {700ms, 3}, {1099ms, 3}};
    for (const auto& [when, count] : requests_by) {
        e.at(when);
        EXPECT_EQ(e.link.sent.size(), count) << std::chrono::duration_cast<std::chrono::milliseconds>(when).count();
        EXPECT_TRUE(e.ended.empty());
    }
    e.at(1100ms);
    ASSERT_EQ(e.ended.size(), 1u);
    EXPECT_EQ(e.ended[0].id, 1u);
    EXPECT_FALSE(e.ended[0].mac);
    EXPECT_EQ(e.engine.in_flight(), 0u);
    EXPECT_EQ(e.link.sent.size(), 3u);
}

// One address asked to listen late, on the serving loop's turns: when each request goes, when it is
// told Silent and when it is given up, and what a reply at each moment makes of it. No request
// goes after the third, however long it is listened for.
TEST(ArpEngine, AnAddressListenedForLateIsToldSilentAt1100msAndGivenUpAt3sWithNoFurtherRequest) {
    struct Case {
        const char* what;
        std::optional<Clock::duration> reply_at;  // none: silent throughout
        std::size_t outcomes;                     // Silent and the outcome, or the answer alone
        bool answered;
        Clock::duration ended_by;  // the last outcome's time, to the turn (100 us)
    };
    const Case cases[] = {
        {"silent throughout", std::nullopt, 2, false, 3000ms},
        {"answered after the first request", 200ms, 1, true, 200ms},
        {"answered within the usual time", 1050ms, 1, true, 1050ms},
        {"answered late, at 1.2 s (a 600 ms link)", 1200ms, 2, true, 1200ms},
        {"answered late, at 2 s (a 1000 ms link)", 2000ms, 2, true, 2000ms},
        {"answered late, at the third beacon of a second", 2999ms, 2, true, 2999ms},
        {"an answer after the end counts for nothing", 3100ms, 2, false, 3000ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Engine e;
        e.ask(1, kTarget, false, 2, true);
        bool replied = false;
        for (Clock::duration t = 0ms; t < 4s; t += 100us) {
            if (c.reply_at && !replied && t >= *c.reply_at) {
                e.link.reply(kTarget, kHost, kSource, kOurs);
                replied = true;
            }
            e.at(t);
        }
        ASSERT_EQ(e.ended.size(), c.outcomes);
        for (std::size_t i = 0; i < e.ended.size(); ++i) {
            EXPECT_EQ(e.ended[i].id, 1u);
            const bool last = i + 1 == e.ended.size();
            EXPECT_EQ(e.ended[i].listening_late, !last);
            if (!last) {
                EXPECT_FALSE(e.ended[i].mac);
                EXPECT_EQ(e.ended_at[i] - e.now, 1100ms) << "Silent at the usual time";
            }
        }
        EXPECT_EQ(e.ended.back().mac.has_value(), c.answered);
        EXPECT_LE(e.ended_at.back() - e.now, c.ended_by + 100us);
        EXPECT_GE(e.ended_at.back() - e.now, c.ended_by);
        EXPECT_EQ(e.engine.in_flight(), 0u);
        // The requests: at 0, 350 and 700 ms and none after, answered or not.
        std::vector<Clock::duration> sent;
        for (const auto& request : e.link.sent) sent.push_back(request.when - e.now);
        std::vector<Clock::duration> expected;
        for (const auto at : {0ms, 350ms, 700ms})
            if (!c.reply_at || at < *c.reply_at) expected.push_back(at);
        EXPECT_EQ(sent, expected);
    }
}

// While one address is listened for late, the server refuses its id again and counts it in
// flight, and the engine's next turn is due at its end, not sooner.
TEST(ArpEngine, AnAddressListenedForLateStaysInFlightUntilItsEnd) {
    Engine e;
    e.ask(1, kTarget, false, 2, true);
    e.run(0ms, 1101ms);
    ASSERT_EQ(e.ended.size(), 1u);
    EXPECT_TRUE(e.ended[0].listening_late);
    EXPECT_TRUE(e.engine.asking(1));
    EXPECT_EQ(e.ask(1), ArpEngine::Added::IdInFlight);
    ASSERT_TRUE(e.engine.next_due());
    EXPECT_EQ(*e.engine.next_due() - e.now, 3000ms);
    e.at(2999ms);
    EXPECT_EQ(e.ended.size(), 1u);
    e.at(3000ms);
    ASSERT_EQ(e.ended.size(), 2u);
    EXPECT_FALSE(e.ended[1].listening_late);
    EXPECT_FALSE(e.engine.next_due());
    EXPECT_EQ(e.engine.footprint().indexed, 0u);
}

TEST(ArpEngine, OnlyAReplyToWhatWasAskedEndsAProbe) {
    struct Case {
        const char* what;
        Ipv4 from;
        Ipv4 to_ip;
        MacAddress to_mac;
        int interface_index;
        bool ends;
    };
    const Case cases[] = {
        {"the answer", kTarget, kSource, kOurs, 2, true},
        {"from another address", Ipv4(192, 168, 0, 3), kSource, kOurs, 2, false},
        {"to another address", kTarget, Ipv4(192, 168, 0, 251), kOurs, 2, false},
        {"to another MAC", kTarget, kSource, {2, 0, 0, 0, 0, 0xFB}, 2, false},
        {"on another interface", kTarget, kSource, kOurs, 3, false},
    };
    for (const Case& c : cases) {
        Engine e;
        e.ask(7);
        e.at(0ms);
        e.link.reply(c.from, kHost, c.to_ip, c.to_mac, c.interface_index);
        e.at(10ms);
        ASSERT_EQ(e.ended.size(), c.ends ? 1u : 0u) << c.what;
        if (c.ends) {
            EXPECT_EQ(e.ended[0].mac, kHost);
            EXPECT_TRUE(e.engine.recent(kTarget, Clock::time_point() + 1h + 10ms)) << "kept for the echo";
        }
    }
}

TEST(ArpEngine, OneAnswerEndsEveryProbeOfItsAddressAndIsKept15Seconds) {
    Engine e;
    e.ask(1);
    e.ask(2);
    e.ask(3, Ipv4(192, 168, 0, 3));
    for (const auto when : {0ms, 1ms, 2ms}) e.at(when);  // one request per millisecond
    e.link.reply(kTarget, kHost, kSource, kOurs);
    e.at(5ms);
    ASSERT_EQ(e.ended.size(), 2u);
    EXPECT_EQ(e.engine.in_flight(), 1u);
    const auto start = Clock::time_point() + 1h + 5ms;
    EXPECT_TRUE(e.engine.recent(kTarget, start + 15s));
    EXPECT_FALSE(e.engine.recent(kTarget, start + 15s + 1ms));
    EXPECT_FALSE(e.engine.recent(Ipv4(192, 168, 0, 3), start));
}

TEST(ArpEngine, AReplyBeforeAnyRequestLeftCountsForNothing) {
    Engine e;
    e.link.full = true;  // the request cannot leave yet
    e.ask(1);
    e.link.reply(kTarget, kHost, kSource, kOurs);
    e.at(0ms);
    EXPECT_TRUE(e.ended.empty());
    e.link.full = false;
    e.at(1ms);  // tried again a millisecond later
    // One record proves that the refused send was not taken for a request: had it been, the next
    // one would have waited 350 ms instead of going at 1 ms.
    EXPECT_EQ(e.link.sent.size(), 1u);
}

TEST(ArpEngine, AQueueNotReadToItsEndHoldsTheGivingUpBackByAtMost500ms) {
    Engine e;
    e.ask(1);
    e.at(0ms);
    e.at(350ms);
    e.at(700ms);
    // A flood: more queued than one turn reads.
    for (int i = 0; i < ArpEngine::kMostReadInOneTurn + 10; ++i)
        e.link.reply(Ipv4(192, 168, 0, 9), kHost, kSource, kOurs);
    e.at(1300ms);
    EXPECT_TRUE(e.ended.empty()) << "what is still queued may hold its answer";
    e.link.reply(kTarget, kHost, kSource, kOurs);  // came in late, but in time for the drain
    e.at(1400ms);
    ASSERT_EQ(e.ended.size(), 1u);
    EXPECT_TRUE(e.ended[0].mac);

    Engine flooded;
    flooded.ask(1);
    flooded.at(0ms);
    flooded.at(350ms);
    flooded.at(700ms);
    for (int i = 0; i < 3 * ArpEngine::kMostReadInOneTurn; ++i)
        flooded.link.reply(Ipv4(192, 168, 0, 9), kHost, kSource, kOurs);
    flooded.at(1550ms);
    EXPECT_TRUE(flooded.ended.empty());
    flooded.at(1600ms);
    ASSERT_EQ(flooded.ended.size(), 1u) << "given up at 1100 + 500 ms, the queue still full";
    EXPECT_FALSE(flooded.ended[0].mac);
}

TEST(FramePacer, AFrameALittleLateKeepsThePaceAndNoneComesSoonerThanThreeQuartersOfASlot) {
    struct Case {
        const char* what;
        std::vector<Clock::duration> tries;  // since the first frame, in order
        std::vector<Clock::duration> taken;
    };
    // A slot is 1 ms. A frame at 1200 us is 200 us late, under a quarter slot, so the next slot
    // stays at 2000 us, 800 us later. A frame at 1300 us is 300 us late, so the slots restart from
    // it: 2000 us is refused and 2300 us accepted. Refused tries move nothing: after those at 500
    // and 999 us the slot at 1 ms still stands.
    const Case cases[] = {
        {"on time", {0ms, 1ms, 2ms}, {0ms, 1ms, 2ms}},
        {"too soon", {0ms, 500us, 999us, 1ms}, {0ms, 1ms}},
        {"a little late: the next slot stays", {0ms, 1200us, 2ms}, {0ms, 1200us, 2ms}},
        {"late by a quarter slot or more: the slots start over", {0ms, 1300us, 2ms, 2300us}, {0ms, 1300us, 2300us}},
        {"after a pause", {0ms, 50ms, 50500us, 51ms}, {0ms, 50ms, 51ms}},
    };
    for (const Case& c : cases) {
        FramePacer pacer;
        const Clock::time_point start = Clock::time_point() + 1h;
        std::vector<Clock::duration> taken;
        for (const Clock::duration when : c.tries)
            if (pacer.take(start + when)) taken.push_back(when);
        EXPECT_EQ(taken, c.taken) << c.what;
    }
    // The longer gap belongs to the frame that has gone and not to the one that follows: the
    // wireless frame at the start claims two slots, so a try at 1 ms that names no medium is
    // refused as well.
    FramePacer wireless;
    const Clock::time_point start = Clock::time_point() + 1h;
    EXPECT_TRUE(wireless.take(start, FramePacer::Medium::Wireless));
    EXPECT_FALSE(wireless.take(start + 1ms));
    EXPECT_EQ(wireless.next_slot(), start + 2ms) << "a wireless link's frame takes two slots";
}

Ipv4 address(std::uint32_t octet) { return kTarget.WithHost(static_cast<std::uint8_t>(octet)); }

// The most requests that went out within any `window`.
std::size_t most_within(const std::vector<FakeLink::Sent>& sent, Clock::duration window) {
    std::size_t most = 0;
    for (std::size_t first = 0, last = 0; first < sent.size(); ++first) {
        while (last < sent.size() && sent[last].when < sent[first].when + window) ++last;
        most = std::max(most, last - first);
    }
    return most;
}

TEST(ArpEngine, EveryRequestTakesASlotOfItsOwnWhoeverAskedIt) {
    struct Case {
        const char* what;
        bool wireless;
        bool second_client;  // a second sweep on another interface, asked 100 ms into the first
        std::size_t most_in_1ms, most_in_10ms;
    };
    // A wired frame takes 1 ms, so 10 fit in 10 ms; a wireless one takes 2 ms, so 5 fit. The two
    // sweeps keep the wired figures because they share one pacer: a second interface does not
    // double the rate.
    const Case cases[] = {
        {"a sweep of a /24 on a wired link", false, false, 1, 10},
        {"on a wireless link", true, false, 1, 5},
        {"two sweeps at once, on two interfaces", false, true, 1, 10},
    };
    for (const Case& c : cases) {
        Engine e;
        std::uint32_t id = 0;
        // The ids run on into the second sweep, from 255 to 508, so none is refused as still in
        // flight. `id` then equals the number of addresses asked, and the total expected is 3 *
        // 254 = 762 for one sweep and 3 * 508 = 1524 for two.
        for (std::uint32_t octet = 1; octet <= 254; ++octet) e.ask(++id, address(octet), c.wireless);
        e.run(0ms, 100ms);
        if (c.second_client)
            for (std::uint32_t octet = 1; octet <= 254; ++octet) e.ask(++id, address(octet), false, 3);
        e.run(100ms);
        EXPECT_EQ(e.engine.in_flight(), 0u) << c.what;
        EXPECT_EQ(e.link.sent.size(), 3 * id) << c.what << ": three requests to each silent address";
        EXPECT_EQ(most_within(e.link.sent, 1ms), c.most_in_1ms) << c.what;
        EXPECT_EQ(most_within(e.link.sent, 10ms), c.most_in_10ms) << c.what;
    }
}

TEST(ArpEngine, EachRetryRoundTakesTheAddressesStillSilentInANewOrder) {
    struct Case {
        const char* what;
        std::vector<std::uint32_t> answer_after_first, answer_after_second;
        std::vector<std::uint32_t> second_round, third_round;  // octets, in the order asked
    };
    const Case cases[] = {
        {"all silent: reversed, then rotated by half", {}, {}, {8, 7, 6, 5, 4, 3, 2, 1}, {4, 3, 2, 1, 8, 7, 6, 5}},
        {"answered hosts are not asked again", {3, 7}, {5}, {8, 6, 5, 4, 2, 1}, {4, 2, 1, 8, 6}},
    };
    for (const Case& c : cases) {
        Engine e;
        for (std::uint32_t octet = 1; octet <= 8; ++octet) e.ask(octet, address(octet));
        const auto answer = [&](const std::vector<std::uint32_t>& octets) {
            for (const std::uint32_t octet : octets) e.link.reply(address(octet), kHost, kSource, kOurs);
        };
        e.run(0ms, 20ms);
        answer(c.answer_after_first);
        e.run(20ms, 500ms);
        answer(c.answer_after_second);
        e.run(500ms);
        std::vector<std::uint32_t> asked;
        for (const FakeLink::Sent& sent : e.link.sent) asked.push_back(sent.target.Host());
        std::vector<std::uint32_t> expected = {1, 2, 3, 4, 5, 6, 7, 8};
        expected.insert(expected.end(), c.second_round.begin(), c.second_round.end());
        expected.insert(expected.end(), c.third_round.begin(), c.third_round.end());
        EXPECT_EQ(asked, expected) << c.what;
    }
}

TEST(ArpEngine, ARetryThatIsDueIsNotHeldBackByOneThatIsNot) {
    Engine e;
    e.ask(1, address(1));
    e.run(0ms, 300ms);
    e.ask(2, address(2));  // a wave of its own: its second request is due at 650 ms, before 1's third
    e.run(300ms);
    std::vector<std::pair<std::uint32_t, long>> asked;  // octet, milliseconds
    for (const FakeLink::Sent& sent : e.link.sent)
        asked.emplace_back(sent.target.Host(),
                           std::chrono::duration_cast<std::chrono::milliseconds>(sent.when - e.now).count());
    const std::vector<std::pair<std::uint32_t, long>> expected = {{1, 0},   {2, 300}, {1, 350},
                                                                  {2, 650}, {1, 700}, {2, 1000}};
    EXPECT_EQ(asked, expected);
}

TEST(ArpEngine, AnAddressIsListenedForFromItsOwnFirstRequestAndPastItsLast) {
    Engine e;
    for (std::uint32_t octet = 1; octet <= 254; ++octet) e.ask(octet, address(octet));
    // A client in power save that answers at its beacon, 1.05 s after its own first request: the
    // last address of the sweep, whose first request went out some 250 ms after the sweep began.
    e.run(0ms, 400ms);
    const auto last_first = std::find_if(e.link.sent.begin(), e.link.sent.end(), [](const FakeLink::Sent& sent) {
                                return sent.target == address(254);
                            })->when;
    e.run(400ms, last_first - e.now + 1050ms);
    e.link.reply(address(254), kHost, kSource, kOurs);
    e.run(last_first - e.now + 1050ms);
    ASSERT_EQ(e.ended.size(), 254u);
    for (std::size_t i = 0; i < e.ended.size(); ++i) {
        const Ipv4 target = e.ended[i].target;
        std::vector<Clock::time_point> asked;
        for (const FakeLink::Sent& sent : e.link.sent)
            if (sent.target == target) asked.push_back(sent.when);
        if (target == address(254)) {
            EXPECT_TRUE(e.ended[i].mac) << "answered in its listening time";
            continue;
        }
        ASSERT_EQ(asked.size(), 3u);
        EXPECT_GE(asked[1] - asked[0], ArpEngine::kRequestEvery);
        EXPECT_GE(asked[2] - asked[1], ArpEngine::kRequestEvery);
        EXPECT_FALSE(e.ended[i].mac);
        const auto until = std::max(asked[0] + ArpEngine::kListenFor, asked[2] + ArpEngine::kListenAfterLast);
        EXPECT_GE(e.ended_at[i], until) << target.Host();
        EXPECT_LT(e.ended_at[i], until + 1ms) << target.Host();
        EXPECT_LT(asked[2] - asked[0], 1100ms) << "the retries of a wave come soon after its first requests";
    }
}

TEST(ArpEngine, OnAWirelessLinkTheFirstRequestsGoOut2msApart) {
    Engine e;
    for (std::uint32_t id = 1; id <= 3; ++id)
        e.ask(id, kTarget.WithHost(static_cast<std::uint8_t>(kTarget.Host() + id)), true);
    e.at(0ms);
    EXPECT_EQ(e.link.sent.size(), 1u);
    e.at(2ms);
    EXPECT_EQ(e.link.sent.size(), 2u);
    e.at(4ms);
    EXPECT_EQ(e.link.sent.size(), 3u);
}

// What a client may send, as steps on the engine's clock: each request gets exactly one outcome, for
// its own target, and nothing stays behind once the outcomes are given.
TEST(ArpEngine, EachRequestGetsOneOutcomeForItsOwnTargetWhateverTheClientSends) {
    const Ipv4 kLate = Ipv4(192, 168, 0, 2);    // answers, a second late
    const Ipv4 kNobody = Ipv4(192, 168, 0, 9);  // nobody holds it
    constexpr MacAddress kLateMac = {2, 0, 0, 0, 0, 0x02};
    struct Step {
        enum { Ask, Answer, At } what;
        std::uint32_t id = 0;                               // Ask
        Ipv4 target;                                        // Ask: asked; Answer: the sender
        int ms = 0;                                         // At: the engine's turn at this time
        ArpEngine::Added added = ArpEngine::Added::Asking;  // Ask: what the engine says
    };
    struct Outcome {
        std::uint32_t id;
        Ipv4 target;
        bool answered;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::vector<Outcome> outcomes;  // in order
        std::size_t requests;           // ARP requests sent in all
    };
    using S = Step;
    const auto ask = [](std::uint32_t id, Ipv4 target, ArpEngine::Added added = ArpEngine::Added::Asking) {
        return S{S::Ask, id, target, 0, added};
    };
    const auto answer = [](Ipv4 from) { return S{S::Answer, 0, from}; };
    const auto at = [](int ms) { return S{S::At, 0, {}, ms}; };
    constexpr auto kRefused = ArpEngine::Added::IdInFlight;
    const Case cases[] = {
        {"the same id twice: the second is refused, the first answered once",
         {ask(5, kLate), ask(5, kLate, kRefused), at(0), answer(kLate), at(5), answer(kLate), at(10), at(2000)},
         {{5, kLate, true}},
         1},
        {"the same id for another target while the first is asked: refused, and the late answer is the first's",
         {ask(5, kLate), at(0), ask(5, kNobody, kRefused), at(400), at(800), answer(kLate), at(1000), at(2000)},
         {{5, kLate, true}},
         3},
        {"the id again once its outcome is given: asked afresh, and a late answer of the first host is not its",
         {ask(5, kLate), at(0), at(400), at(800), at(1250), ask(5, kNobody), at(1300), answer(kLate), at(1350),
          at(1700), at(2100), at(2600)},
         {{5, kLate, false}, {5, kNobody, false}},
         6},
        {"two ids for one target, both asked: one answer ends both",
         {ask(5, kLate), ask(6, kLate), at(0), at(1), answer(kLate), at(5)},
         {{5, kLate, true}, {6, kLate, true}},
         2},
        {"an answer from another host ends nothing",
         {ask(5, kNobody), at(0), answer(kLate), at(5), at(400), at(800), at(1250)},
         {{5, kNobody, false}},
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Engine e;
        for (const Step& step : c.steps) {
            if (step.what == S::Ask) {
                EXPECT_EQ(e.ask(step.id, step.target), step.added) << step.id;
            }
            if (step.what == S::Answer) e.link.reply(step.target, kLateMac, kSource, kOurs);
            if (step.what == S::At) e.at(std::chrono::milliseconds(step.ms));
        }
        ASSERT_EQ(e.ended.size(), c.outcomes.size());
        for (std::size_t i = 0; i < c.outcomes.size(); ++i) {
            EXPECT_EQ(e.ended[i].id, c.outcomes[i].id) << i;
            EXPECT_EQ(e.ended[i].target, c.outcomes[i].target) << i;
            EXPECT_EQ(e.ended[i].mac.has_value(), c.outcomes[i].answered) << i;
        }
        EXPECT_EQ(e.link.sent.size(), c.requests);
        const ArpEngine::Footprint held = e.engine.footprint();
        EXPECT_EQ(held.resolving, 0u);
        EXPECT_EQ(held.indexed, 0u);
        EXPECT_EQ(held.queued, 0u);
    }
}

// A client that reuses ids as fast as their outcomes come: what the engine holds stays that of the
// requests in flight, and ids still in flight ask nothing more.
TEST(ArpEngine, ReusedIdsNeitherGrowWhatItHoldsNorAskMore) {
    Engine e;
    for (int round = 0; round < 2000; ++round) {
        EXPECT_EQ(e.ask(5), ArpEngine::Added::Asking);
        EXPECT_EQ(e.ask(5), ArpEngine::Added::IdInFlight);
        e.at(std::chrono::milliseconds(round));
        e.link.reply(kTarget, kHost, kSource, kOurs);
        e.at(std::chrono::milliseconds(round));
        ASSERT_EQ(e.ended.size(), static_cast<std::size_t>(round + 1));
        const ArpEngine::Footprint held = e.engine.footprint();
        ASSERT_EQ(held.resolving + held.indexed, 0u) << round;
        ASSERT_LE(held.answers, 1u);
    }
    EXPECT_EQ(e.link.sent.size(), 2000u);

    Engine reused;
    for (std::uint32_t id = 1; id <= 1000; ++id)
        reused.ask(id, kTarget.WithHost(static_cast<std::uint8_t>(kTarget.Host() + id % 200)));
    for (std::uint32_t id = 1; id <= 1000; ++id)
        EXPECT_EQ(reused.ask(id, kTarget.WithHost(static_cast<std::uint8_t>(kTarget.Host() + 1))),
                  ArpEngine::Added::IdInFlight);
    for (int ms = 0; ms <= 6000 && reused.engine.in_flight() > 0; ++ms) reused.at(std::chrono::milliseconds(ms));
    EXPECT_EQ(reused.ended.size(), 1000u);
    EXPECT_EQ(reused.link.sent.size(), 3000u) << "three requests per id accepted, none for the refused";
}

TEST(ArpEngine, AnswersKeptAreBoundedWhateverAnswers) {
    Engine e;
    const std::size_t hosts = ArpEngine::kMostAnswersKept + 100;
    for (std::uint32_t id = 1; id <= hosts; ++id) e.ask(id, Ipv4::FromHostOrder(0x0A000000u + id));
    // Each host answers its request as soon as it has gone out (one a millisecond, the pacer's).
    std::size_t answered = 0;
    int ms = 0;
    for (; ms < 10'000 && e.ended.size() < hosts; ++ms) {
        e.at(std::chrono::milliseconds(ms));
        for (; answered < e.link.sent.size(); ++answered)
            e.link.reply(e.link.sent[answered].target, kHost, kSource, kOurs);
    }
    EXPECT_EQ(e.ended.size(), hosts);
    EXPECT_EQ(e.engine.footprint().answers, ArpEngine::kMostAnswersKept);
    EXPECT_TRUE(e.engine.recent(Ipv4::FromHostOrder(0x0A000000u + static_cast<std::uint32_t>(hosts)),
                                e.now + std::chrono::milliseconds(ms)))
        << "the newest kept";
}

}  // namespace

namespace {

using platform::raw_helper::FramePacer;

// While the answers come back promptly, the pacer's two lanes: broadcasts and frames to a host that
// answered each keep one a millisecond; a frame to an answered host waits half a slot after a
// broadcast, and goes in the gaps, never holding the next broadcast back.
TEST(FramePacer, WhileAnswersComePromptlyFramesToAnsweredHostsGoInTheBroadcastsGaps) {
    using Cast = FramePacer::Cast;
    struct Step {
        std::chrono::microseconds at;
        Cast cast;
        bool goes;
    };
    const Step steps[] = {
        {0us, Cast::Broadcast, true},      {0us, Cast::ToAnswered, false},     // not at once
        {499us, Cast::ToAnswered, false},  {500us, Cast::ToAnswered, true},    // half a slot after
        {700us, Cast::Broadcast, false},   {1000us, Cast::Broadcast, true},    // its own lane's slot
        {1000us, Cast::ToAnswered, false}, {1499us, Cast::ToAnswered, false},  // its lane: 1 ms after 500
        {1500us, Cast::ToAnswered, true},  // half a slot after the broadcast at 1000
        {2000us, Cast::Broadcast, true},   // not held back by it
        {2600us, Cast::ToAnswered, true},  {3000us, Cast::Broadcast, true},
    };
    FramePacer pacer;
    const Clock::time_point start = Clock::time_point() + 1h;
    for (const Step& step : steps) {
        pacer.answered(300us, start + step.at);  // every answer as quick as a LAN's
        EXPECT_EQ(pacer.take(start + step.at, FramePacer::Medium::Wired, step.cast), step.goes)
            << step.at.count() << " us, " << (step.cast == Cast::Broadcast ? "broadcast" : "to an answered host");
    }
    EXPECT_EQ(pacer.next_slot(Cast::Broadcast), start + 4000us);
    EXPECT_EQ(pacer.next_slot(Cast::ToAnswered), start + 3500us);  // 100 us late at 2600: kept its pace

    // However many ask, in a second at most a thousand frames of each lane go.
    FramePacer busy;
    int sent = 0;
    for (auto t = 0us; t < 1s; t += 10us)
        for (const Cast cast : {Cast::Broadcast, Cast::ToAnswered})
            sent += busy.take(start + t, FramePacer::Medium::Wired, cast);
    EXPECT_EQ(sent, 2000);
}

// Once an answer comes back late (it waited in a queue on the way), and for a second after, every
// frame takes a slot of the one pace, whatever it is: a frame to a host that answered takes a slot
// as a broadcast does, and a wireless one two, so that a link that carries a thousand frames a
// second of every kind together never has more to carry. On a wireless interface, always.
TEST(FramePacer, OnceAnAnswerComesBackLateEveryFrameTakesASlotOfTheOnePace) {
    using Cast = FramePacer::Cast;
    using Medium = FramePacer::Medium;
    struct Step {
        std::chrono::microseconds at;
        Medium medium;
        Cast cast;
        bool goes;
    };
    const Step steps[] = {
        {0us, Medium::Wired, Cast::Broadcast, true},         // an ARP request,
        {500us, Medium::Wired, Cast::ToAnswered, false},     // then no echo in its slot
        {999us, Medium::Wired, Cast::ToAnswered, false},     //
        {1000us, Medium::Wired, Cast::ToAnswered, true},     // the echo in the next
        {1000us, Medium::Wired, Cast::Broadcast, false},     // nor anything else meanwhile
        {1999us, Medium::Wireless, Cast::Broadcast, false},  //
        {2000us, Medium::Wireless, Cast::Broadcast, true},   // a wireless frame: two slots
        {3000us, Medium::Wired, Cast::ToAnswered, false},    //
        {4100us, Medium::Wired, Cast::Broadcast, true},      // 100 us late: the pace is kept
        {5000us, Medium::Wired, Cast::ToAnswered, true},
    };
    FramePacer pacer;
    const Clock::time_point start = Clock::time_point() + 1h;
    pacer.answered(400us, start - 20ms);
    pacer.answered(400us + FramePacer::kQueued + 1us, start - 10ms);  // it waited behind six frames
    for (const Step& step : steps)
        EXPECT_EQ(pacer.take(start + step.at, step.medium, step.cast), step.goes) << step.at.count() << " us";
    EXPECT_EQ(pacer.next_slot(Cast::ToAnswered), start + 6000us);

    // However many senders ask, in that second at most a thousand frames go, of every kind together;
    // then the gaps are open again.
    FramePacer busy;
    busy.answered(400us, start);
    busy.answered(20ms, start);
    int sent = 0;
    for (auto t = 0us; t < 990ms; t += 10us)
        for (const Cast cast : {Cast::Broadcast, Cast::ToAnswered, Cast::ToAnswered})
            sent += busy.take(start + t, Medium::Wired, cast);
    EXPECT_EQ(sent, 990);
    EXPECT_TRUE(busy.take(start + 1s, Medium::Wired, Cast::Broadcast));
    EXPECT_TRUE(busy.take(start + 1s + 500us, Medium::Wired, Cast::ToAnswered)) << "in the gap, a second on";

    // A frame to an answered host on a wireless link never goes in the gaps.
    FramePacer wireless;
    wireless.answered(300us, start);
    EXPECT_TRUE(wireless.take(start, Medium::Wireless, Cast::Broadcast));
    EXPECT_FALSE(wireless.take(start + 1500us, Medium::Wireless, Cast::ToAnswered));
    EXPECT_EQ(wireless.next_slot(Cast::ToAnswered, Medium::Wireless), start + 2000us);
}

}  // namespace
