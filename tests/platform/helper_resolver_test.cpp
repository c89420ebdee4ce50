// The window's side of the helper's resolutions, on a helper of the test's own: a sweep's first call
// asks the addresses ahead, a later call takes its address's outcome, and whatever the helper does
// (answers late or twice, goes away while a request is being sent or is in flight) each call gets
// one outcome, reads no resolution that is gone (the sanitizer build runs these), and keeps nothing.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/modules/iphlpapi/helper_resolver.h"

namespace platform::arp {

// What the resolver holds, which nothing outside it reads.
struct HelperResolverCounts {
    // Resolutions held: none outlives its call, or kUntakenOutcomeKept when no call came.
    static std::size_t held(const HelperResolver& resolver) {
        std::lock_guard lock(resolver.mutex_);
        return resolver.resolutions_.size() + resolver.by_serial_.size();
    }
    // Resolutions a call has taken and waits for (or is about to read).
    static std::size_t taken(const HelperResolver& resolver) {
        std::lock_guard lock(resolver.mutex_);
        return static_cast<std::size_t>(std::count_if(resolver.resolutions_.begin(), resolver.resolutions_.end(),
                                                      [](const auto& entry) { return entry.second.taken; }));
    }
};

}  // namespace platform::arp

namespace {

using namespace platform::arp;
using platform::net::helper::Outcome;
using platform::net::helper::Reply;
using platform::net::helper::Request;
using Way = HelperResolver::Resolved::Way;
using platform::net::Ipv4;

constexpr Ipv4 kSource(192, 168, 0, 250);
Ipv4 host(int octet) { return kSource.WithHost(static_cast<std::uint8_t>(octet)); }
constexpr MacAddress kMac = {2, 0, 0, 0, 0, 7};
constexpr int kInterface = 2;

// What the stand-in helper does with a request for an address.
enum class Does {
    Answers,   // answers before Send returns
    Silent,    // no answer: NoAnswer before Send returns
    Holds,     // keeps the outcome for the test to give
    Refuses,   // Send fails: no helper serves (it went away)
    GoesAway,  // the helper goes away with it in flight: no outcome, before Send returns
};

struct FakeHelper {
    std::mutex mutex;
    std::map<Ipv4, Does> does;  // by target; Answers when not listed
    std::map<Ipv4, std::vector<HelperLink::Done>> held;
    std::vector<Ipv4> asked;
    std::vector<Ipv4> answered;
    std::vector<Ipv4> ahead;
    std::atomic<int> starts{0};
    std::atomic<bool> serving{true};
    std::function<void(Ipv4)> while_sending;  // runs in Send, the resolver unlocked

    HelperLink link() {
        return HelperLink{
            [this](const Request& request, HelperLink::Done done) { return send(request, std::move(done)); },
            [this] {
                ++starts;
                return serving.load();
            },
            [this](const platform::net::Sweeps::Range&, int, Ipv4, Ipv4) { return ahead; },
            [this](Ipv4 address) {
                std::lock_guard lock(mutex);
                answered.push_back(address);
            },
            [](const std::string&) { return false; },
        };
    }
    bool send(const Request& request, const HelperLink::Done& done) {
        if (!serving) return false;
        Does what = Does::Answers;
        {
            std::lock_guard lock(mutex);
            asked.push_back(request.target);
            if (does.count(request.target)) what = does.at(request.target);
        }
        if (while_sending) while_sending(request.target);
        Reply reply;
        reply.id = request.id;
        reply.mac = kMac;
        switch (what) {
            case Does::Answers: reply.outcome = Outcome::Answered; break;
            case Does::Silent: reply.outcome = Outcome::NoAnswer; break;
            case Does::Holds: {
                std::lock_guard lock(mutex);
                held[request.target].push_back(done);
                return true;
            }
            case Does::Refuses: return false;
            case Does::GoesAway: done(std::nullopt); return true;
        }
        done(reply);
        return true;
    }
    // Gives the held outcome of `target`.
    void give(Ipv4 target, Outcome outcome) {
        std::vector<HelperLink::Done> waiting;
        {
            std::lock_guard lock(mutex);
            waiting = held[target];
        }
        Reply reply;
        reply.outcome = outcome;
        reply.mac = kMac;
        for (const auto& done : waiting) done(reply);
    }
    void gone(Ipv4 target) {
        std::vector<HelperLink::Done> waiting;
        {
            std::lock_guard lock(mutex);
            waiting = held[target];
        }
        for (const auto& done : waiting) done(std::nullopt);
    }
    std::size_t times_asked(Ipv4 target) {
        std::lock_guard lock(mutex);
        return static_cast<std::size_t>(std::count(asked.begin(), asked.end(), target));
    }
};

// The sweep of .1 to .255 told, as the start button tells it.
void told(HelperResolver& resolver, std::uint64_t sweep, int last = 255) {
    resolver.begin({sweep, host(1), host(last)});
}

HelperResolver::Resolved call(HelperResolver& resolver, Ipv4 target) {
    return resolver.resolve(platform::net::Link{"eth0"}, kInterface, target, kSource);
}

// A sweep of .1 (its first call, asking .2 and .3 ahead) and then .2 and .3, each as its own
// worker would: what each call gets, what the helper was asked, what is kept after.
TEST(HelperResolver, EachCallOfASweepGetsItsAddresssOutcomeWhateverTheHelperDoes) {
    struct Case {
        const char* what;
        std::map<int, Does> does;
        Way first, second, third;  // .1, .2, .3
        std::size_t asked;         // requests sent in all
    };
    const Case cases[] = {
        {"every address answers: asked once each, ahead", {}, Way::Answered, Way::Answered, Way::Answered, 3},
        {"a silent address", {{2, Does::Silent}}, Way::Answered, Way::NoAnswer, Way::Answered, 3},
        {"the helper refuses the call's own request",
         {{1, Does::Refuses}},
         Way::HelperGone,
         Way::Answered,
         Way::Answered,
         3},
        {"the helper goes away with an address ahead in flight",
         {{2, Does::GoesAway}},
         Way::Answered,
         Way::HelperGone,
         Way::Answered,
         3},
        {"the helper refuses an address ahead: its call asks again",
         {{2, Does::Refuses}},
         Way::Answered,
         Way::HelperGone,
         Way::Answered,
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeHelper helper;
        for (const auto& [octet, does] : c.does) helper.does[host(octet)] = does;
        helper.ahead = {host(2), host(3)};
        HelperResolver resolver(helper.link());
        told(resolver, 1);
        EXPECT_EQ(call(resolver, host(1)).way, c.first);
        EXPECT_EQ(call(resolver, host(2)).way, c.second);
        EXPECT_EQ(call(resolver, host(3)).way, c.third);
        EXPECT_EQ(helper.asked.size(), c.asked);
        EXPECT_EQ(helper.starts.load(), 1) << "one start per sweep";
        EXPECT_EQ(HelperResolverCounts::held(resolver), 0u);
        std::size_t answered = 0;
        for (const Way way : {c.first, c.second, c.third}) answered += way == Way::Answered;
        EXPECT_EQ(helper.answered.size(), answered) << "each answer starts its row's probes once";
    }
}

// The address asked ahead is taken by its worker's call while the first call has let the lock go to
// send it, and the send fails: the helper went away. The worker hears that, and nothing it reads
// has been freed.
TEST(HelperResolver, AResolutionAdoptedWhileItsSendFailsTellsItsCallTheHelperIsGone) {
    FakeHelper helper;
    helper.ahead = {host(2)};
    helper.does[host(2)] = Does::Refuses;
    HelperResolver resolver(helper.link());
    told(resolver, 1);
    std::thread worker;
    std::optional<HelperResolver::Resolved> second;
    helper.while_sending = [&](Ipv4 target) {
        if (target != host(2)) return;
        worker = std::thread([&] { second = call(resolver, host(2)); });
        // The worker's call takes the resolution and waits on it: two taken, the first call's and its.
        while (HelperResolverCounts::taken(resolver) < 2) std::this_thread::yield();
    };
    EXPECT_EQ(call(resolver, host(1)).way, Way::Answered);
    worker.join();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->way, Way::HelperGone);
    EXPECT_EQ(helper.times_asked(host(2)), 1u) << "the worker took the resolution rather than asking again";
    EXPECT_EQ(HelperResolverCounts::held(resolver), 0u);
}

// Outcomes held by the helper and given later: to a call that waits, twice, after its call has
// taken another, or when the helper dies with them in flight.
TEST(HelperResolver, AnOutcomeCountsOnceAndOnlyForTheCallThatWaitsForIt) {
    {
        SCOPED_TRACE("given twice: the second is nobody's");
        FakeHelper helper;
        helper.does[host(1)] = Does::Holds;
        HelperResolver resolver(helper.link());
        told(resolver, 1);
        std::thread giver([&] {
            while (helper.times_asked(host(1)) == 0) std::this_thread::yield();
            helper.give(host(1), Outcome::Answered);
            helper.give(host(1), Outcome::NoAnswer);
        });
        EXPECT_EQ(call(resolver, host(1)).way, Way::Answered);
        giver.join();
        EXPECT_EQ(HelperResolverCounts::held(resolver), 0u);
        EXPECT_EQ(helper.answered.size(), 1u);
    }
    {
        SCOPED_TRACE("the helper dies with requests in flight: each call hears it at once");
        FakeHelper helper;
        helper.ahead = {host(2)};
        helper.does[host(1)] = Does::Holds;
        helper.does[host(2)] = Does::Holds;
        HelperResolver resolver(helper.link());
        told(resolver, 1);
        std::thread worker([&] {
            while (helper.times_asked(host(2)) == 0) std::this_thread::yield();
            helper.gone(host(1));
            helper.gone(host(2));
        });
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(call(resolver, host(1)).way, Way::HelperGone);
        EXPECT_EQ(call(resolver, host(2)).way, Way::HelperGone);
        EXPECT_LT(std::chrono::steady_clock::now() - started, HelperResolver::kLongestWait / 2);
        worker.join();
        EXPECT_EQ(HelperResolverCounts::held(resolver), 0u);
    }
    {
        SCOPED_TRACE("late: after its call gave up, the outcome is nobody's");
        FakeHelper helper;
        helper.does[host(1)] = Does::Holds;
        HelperResolver resolver(helper.link(), std::chrono::milliseconds(200));
        told(resolver, 1);
        EXPECT_EQ(call(resolver, host(1)).way, Way::NoAnswer);
        EXPECT_EQ(HelperResolverCounts::held(resolver), 0u);
        helper.give(host(1), Outcome::Answered);
        EXPECT_EQ(HelperResolverCounts::held(resolver), 0u);
        EXPECT_TRUE(helper.answered.empty());
    }
}

// A helper gone for good: each sweep tries one new one at its first call, and without one its calls
// go the kernel's way without asking.
TEST(HelperResolver, EachSweepStartsANewHelperOnceWhenTheLastIsGone) {
    FakeHelper helper;
    helper.serving = false;
    HelperResolver resolver(helper.link());
    for (int sweep = 1; sweep <= 3; ++sweep) {
        told(resolver, sweep);
        for (int octet = 1; octet <= 5; ++octet) EXPECT_EQ(call(resolver, host(octet)).way, Way::HelperGone);
        EXPECT_EQ(helper.starts.load(), sweep);
    }
    EXPECT_TRUE(helper.asked.empty());
    helper.serving = true;
    told(resolver, 4);
    EXPECT_EQ(call(resolver, host(1)).way, Way::Answered) << "a new sweep, a new helper";
    EXPECT_EQ(helper.starts.load(), 4);
}

// Late answers: the helper says Silent at the usual time (the call hears "no answer") and gives the
// outcome later. An answer then is the sweep's late answer, taken once, its probes started once;
// the sweep's late listening ends when its hand-out is over and nothing of it is listened for.
TEST(HelperResolver, AnAnswerAfterItsCallGaveUpIsTheSweepsLateAnswerUntilItsListeningEnds) {
    struct Case {
        const char* what;
        Outcome outcome;  // the helper's, after Silent
        bool late;        // a late answer is taken
    };
    const Case cases[] = {
        {"answered late", Outcome::Answered, true},
        {"silent to the end", Outcome::NoAnswer, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeHelper helper;
        helper.does[host(2)] = Does::Holds;
        HelperResolver resolver(helper.link());
        told(resolver, 1, 3);
        for (int octet = 1; octet <= 3; ++octet) {
            if (octet == 2) {
                std::thread silent([&] {
                    while (helper.times_asked(host(2)) == 0) std::this_thread::yield();
                    helper.give(host(2), Outcome::Silent);
                });
                EXPECT_EQ(call(resolver, host(2)).way, Way::NoAnswer);
                silent.join();
            } else {
                EXPECT_EQ(call(resolver, host(octet)).way, Way::Answered);
            }
            resolver.returned(host(octet));
        }
        std::optional<HelperResolver::Late> late = HelperResolver::Late{};
        std::thread taker([&] { late = resolver.take_late(1); });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_TRUE(late && late->target.IsZero()) << "still listened for: it waits";
        helper.give(host(2), c.outcome);
        taker.join();
        ASSERT_EQ(late.has_value(), c.late);
        if (c.late) {
            EXPECT_EQ(late->target, host(2));
            EXPECT_EQ(late->mac, kMac);
            EXPECT_EQ(resolver.take_late(1), std::nullopt) << "taken once, and the listening is over";
        }
        EXPECT_EQ(std::count(helper.answered.begin(), helper.answered.end(), host(2)), c.late ? 1 : 0);
        EXPECT_EQ(HelperResolverCounts::held(resolver), 0u);
    }
}

// Starting again ends the late listening of the sweep before: its waiting taker returns at once, and
// an answer for it afterwards is nobody's. An answer after Silent that comes before its call does is
// that call's own.
TEST(HelperResolver, ANewSweepEndsTheLateListeningOfTheOneBefore) {
    FakeHelper helper;
    helper.does[host(1)] = Does::Holds;
    helper.ahead = {host(2)};
    helper.does[host(2)] = Does::Holds;
    HelperResolver resolver(helper.link());
    told(resolver, 1, 2);
    std::thread silent([&] {
        while (helper.times_asked(host(2)) == 0) std::this_thread::yield();
        helper.give(host(1), Outcome::Silent);
        helper.give(host(2), Outcome::Silent);
        helper.give(host(2), Outcome::Answered);  // before its call comes
    });
    EXPECT_EQ(call(resolver, host(1)).way, Way::NoAnswer);
    silent.join();
    EXPECT_EQ(call(resolver, host(2)).way, Way::Answered) << "its call's own answer, not a late one";
    resolver.returned(host(1));
    resolver.returned(host(2));
    std::optional<std::optional<HelperResolver::Late>> taken;
    std::thread taker([&] { taken = resolver.take_late(1); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(taken) << ".1 is still listened for";
    const auto begun = std::chrono::steady_clock::now();
    told(resolver, 2);
    taker.join();
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::milliseconds(300));
    ASSERT_TRUE(taken);
    EXPECT_FALSE(*taken);
    helper.give(host(1), Outcome::Answered);
    EXPECT_EQ(HelperResolverCounts::held(resolver), 0u);
    EXPECT_EQ(std::count(helper.answered.begin(), helper.answered.end(), host(1)), 0);
}

}  // namespace
