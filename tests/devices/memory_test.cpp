// The memory on its thread: verdicts for a network's first sweep and its later ones, a network told
// by its gateway's MAC from the sweep's own row, notes and forgetting reaching the store, the late
// names written with the sweep, and a memory that cannot keep anything saying so once.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <atomic>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include <sqlite3.h>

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
              [this](std::uint64_t sweep, int not_answered) {
                  std::lock_guard lock(mutex_);
                  tallies_.emplace_back(sweep, not_answered);
                  changed_.notify_all();
              },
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
    // The tallies once there are `count`.
    std::vector<std::pair<std::uint64_t, int>> tallies(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(5), [&] { return tallies_.size() >= count; });
        return tallies_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Verdict> verdicts_;
    std::vector<std::string> complaints_;
    std::vector<std::pair<std::uint64_t, int>> tallies_;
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
    platform::Fault fault;
    auto store = DeviceStore::Open(folder.path, nullptr, &fault);
    ASSERT_TRUE(store);
    EXPECT_TRUE(store->Read({"192.168.0", gateway_mac})->known);
    EXPECT_EQ(store->Read({"192.168.0", gateway_mac})->devices.size(), 2u);
    EXPECT_FALSE(store->Read({"192.168.0", ""})->known);
}

// The names come in the caller's texts and are kept as the converter makes them (here: marked).
TEST(DeviceMemory, LateNamesAndServicesAreWrittenWithTheSweepAndForgettingReachesTheStore) {
    Folder folder;
    {
        Recorder memory(folder.path, std::nullopt, [](const std::string& text) { return "<" + text + ">"; });
        memory.memory().SweepBegun("192.168.0");
        memory.memory().Seen(device(10, kA, 1000));
        memory.memory().Seen(device(11, kB, 1000));
        memory.memory().Named(kA, "DESKTOP-7QK2", "NetBIOS");
        memory.memory().SweepEnded();
        memory.memory().Served(kA, "HTTP, SSH");  // after the last address: still in the sweep's time
        memory.memory().SetNote(device(11, kB, 1000), "to forget");
        memory.memory().Forget(kB);
        memory.verdicts(2);
    }
    platform::Fault fault;
    auto store = DeviceStore::Open(folder.path, nullptr, &fault);
    ASSERT_TRUE(store);
    const NetworkDevices read = *store->Read({"192.168.0", ""});
    ASSERT_EQ(read.devices.size(), 1u);
    EXPECT_EQ(read.devices.at(kA).last_name, "<DESKTOP-7QK2>");
    EXPECT_EQ(read.devices.at(kA).name_source, "<NetBIOS>");
    EXPECT_EQ(read.devices.at(kA).services, "HTTP, SSH");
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

// Each sweep's end tells how many of the network's known devices did not answer it.
TEST(DeviceMemory, ASweepsEndTellsHowManyKnownDevicesDidNotAnswer) {
    Folder folder;
    Recorder memory(folder.path);
    const std::uint64_t first = memory.memory().SweepBegun("192.168.0");
    for (const std::string& mac : {kA, kB, kC}) memory.memory().Seen(device(10, mac, 1000));
    memory.memory().SweepEnded();
    memory.set_now(2000);
    const std::uint64_t second = memory.memory().SweepBegun("192.168.0");
    memory.memory().Seen(device(10, kB, 2000));
    memory.memory().Seen(device(13, "02-00-00-00-00-0D", 2000));  // new: answered
    memory.memory().SweepEnded();
    const std::uint64_t third = memory.memory().SweepBegun("192.168.0");
    memory.memory().Forget(kC);
    memory.memory().SweepEnded();
    EXPECT_EQ(memory.tallies(3), (std::vector<std::pair<std::uint64_t, int>>{{first, 0}, {second, 2}, {third, 3}}));
}

// Another window holds the store's write lock past the busy timeout: the note waits, as a sweep's
// write does, and is kept once the lock is free.
TEST(DeviceMemory, ANoteKeptWaitingByAnotherWindowIsWrittenOnceTheLockIsFree) {
    Folder folder;
    Recorder memory(folder.path);
    memory.memory().SweepBegun("192.168.0");
    memory.memory().Seen(device(10, kA, 1000));
    memory.memory().SweepEnded();
    memory.verdicts(1);
    memory.memory().Stop();
    Recorder again(folder.path);
    again.memory().SweepBegun("192.168.0");
    again.memory().Seen(device(10, kA, 1000));
    again.verdicts(1);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((folder.path + "/devices.sqlite").c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    again.memory().SetNote(device(10, kA, 1000), "printer");
    again.memory().Forget(kB);
    std::this_thread::sleep_for(std::chrono::milliseconds(6000));  // past the store's 5 s busy timeout
    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    again.memory().Stop();
    EXPECT_TRUE(again.complaints().empty()) << again.complaints()[0];
    platform::Fault fault;
    auto store = DeviceStore::Open(folder.path, nullptr, &fault);
    ASSERT_TRUE(store);
    EXPECT_EQ(store->Read({"192.168.0", ""})->devices.at(kA).note, "printer");
}

// The memory's end writes what a sweep left pending and closes the file: no WAL is left beside it.
TEST(DeviceMemory, StoppedItWritesThePendingSweepAndLeavesNoWal) {
    Folder folder;
    Recorder memory(folder.path);
    memory.memory().SweepBegun("192.168.0");
    memory.memory().Seen(device(10, kA, 1000));
    memory.memory().Seen(device(11, kB, 1000));
    memory.memory().SweepEnded();
    memory.verdicts(2);
    memory.memory().Stop();  // within the late names' wait: the batch is still pending
    EXPECT_TRUE(fs::exists(folder.path + "/devices.sqlite"));
    EXPECT_FALSE(fs::exists(folder.path + "/devices.sqlite-wal"));
    EXPECT_FALSE(fs::exists(folder.path + "/devices.sqlite-shm"));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2((folder.path + "/devices.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    sqlite3_stmt* count = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM devices", -1, &count, nullptr);
    ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(count, 0), 2);
    sqlite3_finalize(count);
    sqlite3_close(db);
}

// SQLite's words may run over lines (a damaged schema's name here): the complaint stays one line.
TEST(DeviceMemory, AComplaintIsOneLine) {
    Folder folder;
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((folder.path + "/devices.sqlite").c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db,
                               "CREATE TABLE t(x); PRAGMA writable_schema=ON;"
                               " UPDATE sqlite_schema SET name = 'line one' || char(10) || 'line two',"
                               " sql = 'CREATE TABLE broken' || char(10) || '(';",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK)
            << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    Recorder memory(folder.path);
    memory.memory().SweepBegun("192.168.0");
    memory.memory().Seen(device(10, kA, 1000));
    memory.verdicts(1);
    memory.memory().Stop();
    const std::vector<std::string> complaints = memory.complaints();
    ASSERT_FALSE(complaints.empty());
    for (const std::string& line : complaints) {
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        EXPECT_NE(line.find("line one line two"), std::string::npos) << line;
    }
}

// The window's list: before any sweep the network beside the kernel's gateway, then the latest
// sweep's with its notes and forgets; none at all once the memory is off.
TEST(DeviceMemory, ItListsTheNetworksDevicesBeforeASweepAndWithTheLatestOnes) {
    Folder folder;
    {
        Recorder first(folder.path);
        first.memory().SweepBegun("192.168.0");
        first.memory().Seen(device(10, kA, 1000));
        first.memory().Seen(device(11, kB, 1000));
        first.memory().SweepEnded();
        first.verdicts(2);
    }
    Recorder memory(folder.path);
    const auto listed = [&](const std::string& prefix) {
        std::promise<std::optional<std::map<std::string, KnownDevice>>> answer;
        memory.memory().List(prefix, [&](std::optional<std::map<std::string, KnownDevice>> devices) {
            answer.set_value(std::move(devices));
        });
        auto future = answer.get_future();
        EXPECT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        return future.get();
    };
    std::optional<std::map<std::string, KnownDevice>> devices = listed("192.168.0");
    ASSERT_TRUE(devices);
    EXPECT_EQ(devices->size(), 2u);
    EXPECT_TRUE(devices->at(kA).answered);
    EXPECT_TRUE(listed("10.0.0")->empty());
    memory.set_now(2000);
    memory.memory().SweepBegun("192.168.0");
    memory.memory().Seen(device(12, kC, 2000));
    memory.memory().SetNote(device(10, kA, 2000), "router");
    memory.memory().Forget(kB);
    devices = listed("192.168.0");
    ASSERT_TRUE(devices);
    EXPECT_EQ(devices->size(), 2u);
    EXPECT_EQ(devices->at(kA).note, "router");
    EXPECT_EQ(devices->count(kC), 1u);
    EXPECT_EQ(devices->count(kB), 0u);

    Folder other;
    const std::string blocked = other.path + "/file";
    ASSERT_TRUE(std::ofstream(blocked) << "x");
    Recorder off(blocked + "/ostrevalen");
    std::promise<bool> none;
    off.memory().List("192.168.0",
                      [&](std::optional<std::map<std::string, KnownDevice>> devices) { none.set_value(!devices); });
    EXPECT_TRUE(none.get_future().get());
}

}  // namespace
