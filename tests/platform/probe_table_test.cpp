// The early probes' table on probes, threads and a clock of the test's own: a host's answer
// adopted and its probes started, the worker's wait until both are in, the window's thread taking
// their results without probing again, the probes it makes itself where a host has none (no answer
// adopted, no thread to be had, no echoes side by side), entries that nobody takes expiring, and
// outcomes that come late.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <future>
#include <thread>
#include <utility>
#include <vector>

#include "platform/probes/probe_table.h"

namespace {

using namespace platform::early;
using platform::echo::Reply;
using namespace std::chrono_literals;

constexpr platform::net::Ipv4 kHost(192, 168, 0, 7);

// What the table probes with: counts every probe, answers as told, and runs a probe's job at once,
// holds it for the test to run, or has no thread for it.
struct FakeProbing {
    enum class Threads { RunAtOnce, Hold, None };
    Threads threads = Threads::RunAtOnce;
    bool echoes_overlap = true;
    std::optional<Reply> reply = Reply{kHost, 12ms};
    std::optional<std::string> name = "host7.lab.test";
    Clock::time_point now = Clock::now();

    std::mutex mutex;
    std::vector<std::function<void()>> held;
    int echoes = 0, lookups = 0, adopted = 0;
    std::vector<std::chrono::milliseconds> echo_timeouts;
    std::vector<std::uint16_t> echo_identifiers;

    Probing probing() {
        return Probing{
            .run =
                [this](std::function<void()> job) {
                    if (threads == Threads::None) return false;
                    if (threads == Threads::Hold) {
                        std::lock_guard lock(mutex);
                        held.push_back(std::move(job));
                    } else {
                        job();
                    }
                    return true;
                },
            .echo =
                [this](platform::net::Ipv4, std::uint16_t identifier, std::chrono::milliseconds timeout,
                       const std::function<void(Clock::time_point)>& on_sent) {
                    {
                        std::lock_guard lock(mutex);
                        ++echoes;
                        echo_timeouts.push_back(timeout);
                        echo_identifiers.push_back(identifier);
                    }
                    if (on_sent) on_sent(Clock::now());
                    return reply;
                },
            .lookup =
                [this](platform::net::Ipv4) {
                    std::lock_guard lock(mutex);
                    ++lookups;
                    return name;
                },
            .echoes_overlap = [this] { return echoes_overlap; },
            .next_identifier = [] { return std::uint16_t{77}; },
            .adopted = [this] { ++adopted; },
            .now = [this] { return now; },
        };
    }

    // The jobs held so far, in order, no longer held.
    std::vector<std::function<void()>> take_held() {
        std::lock_guard lock(mutex);
        return std::exchange(held, {});
    }
    void run_held() {
        for (auto& job : take_held()) job();
    }
};

TEST(ProbeTable, AnAdoptedHostsProbesAreInWhenItsWorkerGoesOnAndAreTakenWithoutProbingAgain) {
    FakeProbing fake;
    ProbeTable table(fake.probing());
    table.adopt(kHost);
    EXPECT_EQ(fake.adopted, 1);
    EXPECT_EQ(fake.echoes + fake.lookups, 0) << "the probes start on the starter's thread, not the answer's";
    table.start_adopted();
    EXPECT_EQ(table.await_complete(kHost), Readiness::Complete);
    EXPECT_EQ(table.take_name(kHost), "host7.lab.test");
    const std::optional<Reply> reply = table.take_echo(kHost, 5, 3000ms);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->round_trip, 12ms);
    EXPECT_EQ(fake.echoes, 1);
    EXPECT_EQ(fake.lookups, 1);
    EXPECT_EQ(fake.echo_timeouts, std::vector{kEchoWait});
    EXPECT_EQ(fake.echo_identifiers, std::vector<std::uint16_t>{77});
    // Both results taken: the host's next echo and lookup are new ones.
    table.take_name(kHost);
    table.take_echo(kHost, 5, 3000ms);
    EXPECT_EQ(fake.echoes, 2);
    EXPECT_EQ(fake.lookups, 2);
}

TEST(ProbeTable, TheWorkerWaitsUntilBothProbesAreIn) {
    FakeProbing fake;
    fake.threads = FakeProbing::Threads::Hold;
    ProbeTable table(fake.probing());
    table.adopt(kHost);
    std::future<Readiness> worker = std::async(std::launch::async, [&] { return table.await_complete(kHost); });
    EXPECT_EQ(worker.wait_for(50ms), std::future_status::timeout) << "returned before the probes started";
    EXPECT_EQ(table.awaiting(), 1u);
    std::thread starter([&] { table.start_adopted(); });
    starter.join();
    EXPECT_EQ(worker.wait_for(50ms), std::future_status::timeout) << "returned before the probes ended";
    // The lookup ends first; the worker still waits for the echo.
    std::vector<std::function<void()>> jobs = fake.take_held();
    ASSERT_EQ(jobs.size(), 2u);
    jobs[0]();
    EXPECT_EQ(worker.wait_for(50ms), std::future_status::timeout) << "returned before the echo ended";
    jobs[1]();
    EXPECT_EQ(worker.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(worker.get(), Readiness::Complete);
    EXPECT_EQ(table.awaiting(), 0u);
}

// Where a host's results cannot be had early, the window's thread makes the probe itself, on its
// own thread, with its own identifier and timeout.
struct NotEarlyCase {
    const char* what;
    bool adopted;
    FakeProbing::Threads threads;
    bool echoes_overlap;
    int early_lookups, early_echoes;  // made before the window's thread takes anything
};

class ProbeTableNotEarly : public testing::TestWithParam<NotEarlyCase> {};

TEST_P(ProbeTableNotEarly, TheWindowsThreadMakesTheProbeItself) {
    const NotEarlyCase& c = GetParam();
    FakeProbing fake;
    fake.threads = c.threads;
    fake.echoes_overlap = c.echoes_overlap;
    ProbeTable table(fake.probing());
    if (c.adopted) {
        table.adopt(kHost);
        table.start_adopted();
    }
    EXPECT_EQ(table.await_complete(kHost), Readiness::NotEarly);
    EXPECT_EQ(fake.lookups, c.early_lookups);
    EXPECT_EQ(fake.echoes, c.early_echoes);
    EXPECT_EQ(table.take_name(kHost), "host7.lab.test");
    ASSERT_TRUE(table.take_echo(kHost, 5, 2000ms));
    EXPECT_EQ(fake.lookups, 1) << "one lookup for the host";
    EXPECT_EQ(fake.echoes, 1) << "one echo for the host";
    EXPECT_EQ(fake.echo_timeouts.back(), 2000ms);
    EXPECT_EQ(fake.echo_identifiers.back(), 5);
    table.take_name(kHost);
    EXPECT_EQ(fake.lookups, 2) << "taken: the host's next lookup is a new one";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProbeTableNotEarly,
    testing::Values(NotEarlyCase{"no answer adopted", false, FakeProbing::Threads::RunAtOnce, true, 0, 0},
                    NotEarlyCase{"no thread for the probes", true, FakeProbing::Threads::None, true, 0, 0},
                    NotEarlyCase{"no echoes side by side", true, FakeProbing::Threads::RunAtOnce, false, 1, 0}),
    [](const auto& info) {
        std::string name = info.param.what;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

TEST(ProbeTable, AnEntryNobodyTookExpires) {
    FakeProbing fake;
    ProbeTable table(fake.probing());
    table.adopt(kHost);
    table.start_adopted();
    fake.now += ProbeTable::kUntakenResultsKept - 1s;
    EXPECT_EQ(table.await_complete(kHost), Readiness::Complete) << "dropped before its time";
    fake.now += 2s;
    EXPECT_EQ(table.await_complete(kHost), Readiness::NotEarly);
    table.take_name(kHost);
    EXPECT_EQ(fake.lookups, 2) << "a stale result is not taken: the lookup is made again";
}

TEST(ProbeTable, AnEchoWhoseReplyIsLaterThanTheCallersTimeoutHasNoValue) {
    FakeProbing fake;
    fake.reply = Reply{kHost, 2500ms};
    ProbeTable table(fake.probing());
    table.adopt(kHost);
    table.start_adopted();
    EXPECT_FALSE(table.take_echo(kHost, 5, 2000ms));
    EXPECT_EQ(fake.echoes, 1);
}

TEST(ProbeTable, TheLateOutcomesOfAnEarlierAnswerAreNotTheNewAnswers) {
    FakeProbing fake;
    fake.threads = FakeProbing::Threads::Hold;
    ProbeTable table(fake.probing());
    table.adopt(kHost);
    table.start_adopted();
    std::vector<std::function<void()>> old_jobs = fake.take_held();
    ASSERT_EQ(old_jobs.size(), 2u);
    // The start button pressed again: the host answers anew while its old probes are still out.
    table.adopt(kHost);
    table.start_adopted();
    fake.name = "old-answer.lab.test";
    fake.reply = Reply{kHost, 900ms};
    for (auto& job : old_jobs) job();  // the old probes end now, late
    std::future<Readiness> worker = std::async(std::launch::async, [&] { return table.await_complete(kHost); });
    EXPECT_EQ(worker.wait_for(50ms), std::future_status::timeout) << "the old probes' outcomes counted for the new";
    fake.name = "new-answer.lab.test";
    fake.reply = Reply{kHost, 4ms};
    fake.run_held();
    EXPECT_EQ(worker.get(), Readiness::Complete);
    EXPECT_EQ(table.take_name(kHost), "new-answer.lab.test");
    const std::optional<Reply> reply = table.take_echo(kHost, 5, 3000ms);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->round_trip, 4ms);
    EXPECT_EQ(fake.lookups, 2);
    EXPECT_EQ(fake.echoes, 2);
}

TEST(ProbeTable, AnEchoStillOutWhenTheTimeoutHasPassedSinceItsSendHasNoValueAndItsLateReplyIsNotTaken) {
    FakeProbing fake;
    fake.threads = FakeProbing::Threads::Hold;
    // An echo that went out 2.95 s ago and whose reply comes only when the test says so.
    std::promise<void> reply_now;
    std::shared_future<void> replied = reply_now.get_future().share();
    Probing probing = fake.probing();
    int echoes = 0;
    probing.echo = [&](platform::net::Ipv4, std::uint16_t, std::chrono::milliseconds,
                       const std::function<void(Clock::time_point)>& on_sent) -> std::optional<Reply> {
        ++echoes;
        if (on_sent) on_sent(Clock::now() - 2950ms);
        replied.wait();
        return Reply{kHost, 3100ms};
    };
    ProbeTable late(probing);
    late.adopt(kHost);
    late.start_adopted();
    std::vector<std::function<void()>> held = fake.take_held();
    ASSERT_EQ(held.size(), 2u);
    held[0]();  // the lookup
    EXPECT_TRUE(late.take_name(kHost));
    std::thread echo(held[1]);
    const auto asked = Clock::now();
    EXPECT_FALSE(late.take_echo(kHost, 5, 3000ms));
    EXPECT_LT(Clock::now() - asked, 1s) << "waited past the timeout since the echo went out";
    reply_now.set_value();
    echo.join();
    late.take_echo(kHost, 5, 3000ms);
    EXPECT_EQ(echoes, 2) << "taken: the late reply is kept for a later echo";
}

}  // namespace
