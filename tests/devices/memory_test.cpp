// The memory on its thread: verdicts for a network's first sweep and its later ones, a network told
// by its gateway's MAC from the sweep's own row, notes and forgetting reaching the store, the late
// names written with the sweep, and a memory that cannot keep anything saying so once.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <atomic>
#include <fstream>
#include <mutex>

#include "devices/memory.h"

namespace {

namespace fs = std::filesystem;

struct Folder {
    std::string path;
    Folder() {
        char name[] = "/tmp/ostrevalen-memory.XXXXXX";
        path = ::mkdtemp(name);
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

// A memory whose verdicts and complaints are collected, and whose clock the test sets.
class Recorder {
public:
    Recorder(const std::string& folder, std::optional<GatewayFound> gateway = std::nullopt,
             DeviceMemory::ToUtf8 to_utf8 = nullptr)
        : memory_(
              folder,
              [this](std::vector<Verdict> verdicts) {
                  std::lock_guard lock(mutex_);
                  for (Verdict& verdict : verdicts) verdicts_.push_back(std::move(verdict));
                  changed_.notify_all();
              },
              [gateway](const std::string&) { return gateway; },
              [this](const std::string& line) {
                  std::lock_guard lock(mutex_);
                  complaints_.push_back(line);
              },
              [this] { return now_.load(); }, std::move(to_utf8),
              [this](std::uint64_t sweep) {
                  std::lock_guard lock(mutex_);
                  ended_.push_back({sweep, verdicts_.size()});
                  changed_.notify_all();
              }) {}
    DeviceMemory& memory() { return memory_; }
    void set_now(std::int64_t now) { now_ = now; }
    // The verdicts once there are `count` (`wait` at most).
    std::vector<Verdict> verdicts(std::size_t count, std::chrono::milliseconds wait = std::chrono::seconds(5)) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, wait, [&] { return verdicts_.size() >= count; });
        return verdicts_;
    }
    // Each ended sweep that was told, with how many verdicts had come before it (`wait` at most
    // for `count` of them).
    std::vector<std::pair<std::uint64_t, std::size_t>> ended(std::size_t count,
                                                             std::chrono::milliseconds wait = std::chrono::seconds(5)) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, wait, [&] { return ended_.size() >= count; });
        return ended_;
    }
    std::vector<std::string> complaints() {
        std::lock_guard lock(mutex_);
        return complaints_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Verdict> verdicts_;
    std::vector<std::string> complaints_;
    std::vector<std::pair<std::uint64_t, std::size_t>> ended_;
    std::atomic<std::int64_t> now_{1000};
    DeviceMemory memory_;  // last: its thread calls the members above
};

Sighting device(int octet, const std::string& mac, std::int64_t when) {
    return {mac, "192.168.0." + std::to_string(octet), "", "", when};
}

std::map<std::string, Verdict::Kind> kinds(const std::vector<Verdict>& verdicts) {
    std::map<std::string, Verdict::Kind> by_mac;
    for (const Verdict& verdict : verdicts) by_mac[verdict.mac] = verdict.kind;
    return by_mac;
}

const std::string kA = "02-00-00-00-00-0A", kB = "02-00-00-00-00-0B", kC = "02-00-00-00-00-0C";

TEST(DeviceMemory, NothingIsNewOnAFirstSweepAndOnlyTheUnseenAreNewAfterIt) {
    Folder folder;
    {
        Recorder first(folder.path);
        const std::uint64_t sweep = first.memory().SweepBegun("192.168.0");
        first.memory().Seen(device(10, kA, 1000));
        first.memory().Seen(device(11, kB, 1000));
        first.memory().SweepEnded();
        const auto verdicts = first.verdicts(2);
        ASSERT_EQ(verdicts.size(), 2u);
        for (const Verdict& verdict : verdicts) {
            EXPECT_EQ(verdict.kind, Verdict::Kind::FirstSweep);
            EXPECT_EQ(verdict.sweep, sweep);
            EXPECT_EQ(verdict.first_seen, 1000);
        }
        first.memory().SetNote(device(10, kA, 1100), "router");
    }  // stopped: what was pending is written
    Recorder second(folder.path);
    second.set_now(5000);
    second.memory().SweepBegun("192.168.0");
    second.memory().Seen(device(10, kA, 5000));
    second.memory().Seen(device(12, kC, 5000));
    const auto verdicts = second.verdicts(2);
    ASSERT_EQ(verdicts.size(), 2u);
    EXPECT_EQ(kinds(verdicts),
              (std::map<std::string, Verdict::Kind>{{kA, Verdict::Kind::Known}, {kC, Verdict::Kind::New}}));
    for (const Verdict& verdict : verdicts) {
        EXPECT_EQ(verdict.first_seen, verdict.mac == kA ? 1000 : 5000);
        EXPECT_EQ(verdict.note, verdict.mac == kA ? "router" : "");
    }
    // Another /24 is a network of its own: its first sweep marks nothing.
    second.memory().SweepBegun("10.0.0");
    second.memory().Seen(device(12, kC, 5000));
    EXPECT_EQ(second.verdicts(3).back().kind, Verdict::Kind::FirstSweep);
    EXPECT_TRUE(second.complaints().empty());
}

// The kernel has no MAC for the gateway: its row in the sweep names the network, and rows before
// it wait for it.
TEST(DeviceMemory, TheGatewaysRowNamesTheNetworkAndTheRowsBeforeItWait) {
    Folder folder;
    const std::string gateway_mac = "02-00-00-00-00-01";
    {
        Recorder first(folder.path, GatewayFound{"192.168.0.1", ""});
        first.memory().SweepBegun("192.168.0");
        first.memory().Seen(device(10, kA, 1000));
        EXPECT_EQ(first.verdicts(1, std::chrono::milliseconds(300)).size(), 0u);
        first.memory().Seen(device(1, gateway_mac, 1000));
        EXPECT_EQ(first.verdicts(2).size(), 2u);
    }
    StoreFault fault;
    auto store = DeviceStore::Open(folder.path, nullptr, &fault);
    ASSERT_TRUE(store);
    EXPECT_TRUE(store->Read({"192.168.0", gateway_mac})->known);
    EXPECT_EQ(store->Read({"192.168.0", gateway_mac})->devices.size(), 2u);
    EXPECT_FALSE(store->Read({"192.168.0", ""})->known);
}

// The names come in the caller's texts and are kept as the converter makes them (here: marked).
TEST(DeviceMemory, LateNamesAreWrittenWithTheSweepAndForgettingReachesTheStore) {
    Folder folder;
    {
        Recorder memory(folder.path, std::nullopt, [](const std::string& text) { return "<" + text + ">"; });
        memory.memory().SweepBegun("192.168.0");
        memory.memory().Seen(device(10, kA, 1000));
        memory.memory().Seen(device(11, kB, 1000));
        memory.memory().Named(kA, "DESKTOP-7QK2", "NetBIOS");
        memory.memory().SweepEnded();
        memory.memory().SetNote(device(11, kB, 1000), "to forget");
        memory.memory().Forget(kB);
        memory.verdicts(2);
    }
    StoreFault fault;
    auto store = DeviceStore::Open(folder.path, nullptr, &fault);
    ASSERT_TRUE(store);
    const NetworkDevices read = *store->Read({"192.168.0", ""});
    ASSERT_EQ(read.devices.size(), 1u);
    EXPECT_EQ(read.devices.at(kA).last_name, "<DESKTOP-7QK2>");
    EXPECT_EQ(read.devices.at(kA).name_source, "<NetBIOS>");
}

// A summary waits for the end of a sweep's verdicts: told once the last is out, also for verdicts
// that waited for the gateway's row, which the sweep never listed; and for a memory that gives none.
TEST(DeviceMemory, TheEndOfASweepIsToldAfterItsLastVerdict) {
    Folder folder;
    Recorder memory(folder.path, GatewayFound{"192.168.0.1", ""});
    const std::uint64_t first = memory.memory().SweepBegun("192.168.0");
    memory.memory().Seen(device(10, kA, 1000));
    memory.memory().Seen(device(11, kB, 1000));
    EXPECT_TRUE(memory.ended(1, std::chrono::milliseconds(300)).empty());  // not ended yet
    memory.memory().SweepEnded();
    EXPECT_EQ(memory.ended(1), (std::vector<std::pair<std::uint64_t, std::size_t>>{{first, 2}}));
    const std::uint64_t second = memory.memory().SweepBegun("192.168.0");
    memory.memory().SweepEnded();  // a sweep that listed nothing
    EXPECT_EQ(memory.ended(2).back(), (std::pair<std::uint64_t, std::size_t>{second, 2}));
}

TEST(DeviceMemory, AMemoryThatCannotKeepAnythingSaysSoOnceAndGivesNoVerdicts) {
    Folder folder;
    const std::string blocked = folder.path + "/file";
    ASSERT_TRUE(std::ofstream(blocked) << "x");  // a file where the folder would be
    Recorder memory(blocked + "/ostrevalen");
    for (int sweep = 0; sweep < 3; ++sweep) {
        memory.memory().SweepBegun("192.168.0");
        memory.memory().Seen(device(10, kA, 1000));
        memory.memory().SetNote(device(10, kA, 1000), "x");
        memory.memory().SweepEnded();
    }
    EXPECT_TRUE(memory.verdicts(1, std::chrono::milliseconds(300)).empty());
    EXPECT_EQ(memory.ended(3).size(), 3u);  // each sweep's end all the same
    memory.memory().Stop();
    ASSERT_EQ(memory.complaints().size(), 1u);
    EXPECT_NE(memory.complaints()[0].find("off for this run"), std::string::npos) << memory.complaints()[0];
}

}  // namespace
