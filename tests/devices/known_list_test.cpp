// What the known devices' window lists: the store's devices and this run's merged, online first,
// then the most recently seen; and the watch of a woken device.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "devices/known_list.h"
#include "devices/wake_watch.h"

namespace {

KnownDevice stored(std::int64_t last_seen, bool answered, const std::string& ip = "192.168.0.9",
                   const std::string& note = "") {
    return {100, last_seen, ip, "nas.lan", "DNS", note, answered};
}

SeenThisRun seen(const std::string& mac, std::int64_t when, bool in_latest, const std::string& ip = "192.168.0.9",
                 const std::string& name = "") {
    return {{mac, ip, name, name.empty() ? "" : "mDNS", when}, when, in_latest};
}

std::vector<std::string> macs(const std::vector<KnownListing>& devices) {
    std::vector<std::string> order;
    for (const KnownListing& device : devices) order.push_back(device.mac + (device.online ? "+" : "-"));
    return order;
}

TEST(KnownList, OnlineFirstThenTheMostRecentlySeenThenByMac) {
    struct Case {
        const char* what;
        std::vector<KnownListing> devices;
        std::vector<std::string> expected;
    };
    const auto device = [](const char* mac, std::int64_t last_seen, bool online) {
        KnownListing listing;
        listing.mac = mac;
        listing.last_seen = last_seen;
        listing.online = online;
        return listing;
    };
    for (const Case& c : std::vector<Case>{
             {"online before offline, however old", {device("A", 900, false), device("B", 100, true)}, {"B+", "A-"}},
             {"newest first within each",
              {device("A", 100, true), device("B", 300, true), device("C", 50, false), device("D", 70, false)},
              {"B+", "A+", "D-", "C-"}},
             {"the same time: by MAC", {device("B", 100, false), device("A", 100, false)}, {"A-", "B-"}},
             {"none", {}, {}},
         }) {
        std::vector<KnownListing> devices = c.devices;
        OrderKnownDevices(devices);
        EXPECT_EQ(macs(devices), c.expected) << c.what;
    }
}

TEST(KnownList, ThisRunsSweepDecidesWhoIsOnlineAndItsSightingsGoOverTheStores) {
    const std::map<std::string, KnownDevice> store = {
        {"A", stored(500, true)}, {"B", stored(500, true, "192.168.0.20", "书房")}, {"C", stored(200, false)}};
    // Before any sweep of this run: the store's latest sweep says who answered.
    EXPECT_EQ(macs(ListKnownDevices(store, {}, false)), (std::vector<std::string>{"A+", "B+", "C-"}));
    // This run swept: only what it listed is online; a device the store has not written yet is there.
    const std::map<std::string, SeenThisRun> run = {{"C", seen("C", 900, true, "192.168.0.33", "c.local")},
                                                    {"D", seen("D", 800, true)},
                                                    {"A", seen("A", 600, false, "192.168.0.44")}};
    const std::vector<KnownListing> listed = ListKnownDevices(store, run, true);
    EXPECT_EQ(macs(listed), (std::vector<std::string>{"C+", "D+", "A-", "B-"}));
    const KnownListing& c = listed[0];
    EXPECT_EQ(c.ip, "192.168.0.33");
    EXPECT_EQ(c.name, "c.local");
    EXPECT_EQ(c.source, "mDNS");
    EXPECT_EQ(c.first_seen, 100);  // the store's first sighting stays
    EXPECT_EQ(listed[1].first_seen, 800);
    EXPECT_EQ(listed[2].ip, "192.168.0.44");
    EXPECT_EQ(listed[2].name, "nas.lan");  // a sighting without a name keeps the known one
    EXPECT_EQ(listed[3].note, "书房");
    // With the memory off, this run's sightings alone.
    EXPECT_EQ(macs(ListKnownDevices({}, run, true)), (std::vector<std::string>{"C+", "D+", "A-"}));
}

// A device that answers on the third ask is told woken, once, with the time it took; one that never
// answers is told so once the watch's time is up; a device is not watched twice at once.
TEST(WakeWatches, AWokenDeviceIsToldOnceAndASilentOneWhenTheWatchEnds) {
    std::mutex mutex;
    std::map<std::string, int> asked;
    std::vector<std::pair<std::string, std::optional<double>>> outcomes;
    std::condition_variable told;
    WakeWatches watches(
        [&](platform::net::Ipv4, const std::string& mac) {
            std::lock_guard lock(mutex);
            return ++asked[mac] >= 3 && mac == "awake";
        },
        [&](const std::string& mac, std::optional<double> seconds) {
            std::lock_guard lock(mutex);
            outcomes.emplace_back(mac, seconds);
            told.notify_all();
        },
        std::chrono::milliseconds(400), std::chrono::milliseconds(50));
    ASSERT_TRUE(watches.Watch("awake", platform::net::Ipv4(10, 0, 0, 1)));
    ASSERT_TRUE(watches.Watch("awake", platform::net::Ipv4(10, 0, 0, 1)));
    ASSERT_TRUE(watches.Watch("asleep", platform::net::Ipv4(10, 0, 0, 2)));
    std::unique_lock lock(mutex);
    told.wait_for(lock, std::chrono::seconds(5), [&] { return outcomes.size() >= 2; });
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[0].first, "awake");
    ASSERT_TRUE(outcomes[0].second);
    EXPECT_GE(*outcomes[0].second, 0.09);
    EXPECT_LT(*outcomes[0].second, 0.4);
    EXPECT_EQ(asked["awake"], 3);
    EXPECT_EQ(outcomes[1].first, "asleep");
    EXPECT_FALSE(outcomes[1].second);
    EXPECT_GE(asked["asleep"], 7);
    EXPECT_LE(asked["asleep"], 9);
}

TEST(WakeWatches, StoppedTheyEndAtOnceAndTellNothing) {
    std::atomic<int> outcomes{0};
    WakeWatches watches([](platform::net::Ipv4, const std::string&) { return false; },
                        [&](const std::string&, std::optional<double>) { ++outcomes; }, std::chrono::seconds(60),
                        std::chrono::seconds(1));
    ASSERT_TRUE(watches.Watch("asleep", platform::net::Ipv4(10, 0, 0, 1)));
    const auto started = std::chrono::steady_clock::now();
    watches.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500));
    EXPECT_EQ(outcomes.load(), 0);
    EXPECT_FALSE(watches.Watch("another", platform::net::Ipv4(10, 0, 0, 2)));
}

}  // namespace
