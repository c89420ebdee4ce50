// What a sweep's batch costs (bench/devices_write.sh runs it; no test): a full /24 (255 devices)
// written in its one transaction on a fresh network, on a network that knows them already, and on
// one at its bound; and what the window's thread pays to hand those 255 sightings to the memory.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>

#include "devices/memory.h"

namespace {

using Clock = std::chrono::steady_clock;

double milliseconds_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::vector<Sighting> full_24(int base, std::int64_t when) {
    std::vector<Sighting> batch;
    for (int octet = 1; octet <= 255; ++octet) {
        char mac[18];
        std::snprintf(mac, sizeof mac, "02-00-00-%02X-%02X-%02X", (base >> 8) & 0xFF, base & 0xFF, octet);
        batch.push_back(
            {mac, "192.168.0." + std::to_string(octet), "host-" + std::to_string(octet) + ".lan", "DNS", when});
    }
    return batch;
}

void report(const char* what, const std::vector<double>& runs) {
    std::printf("BENCH devices_write case=%s runs=%zu median_ms=%.3f max_ms=%.3f\n", what, runs.size(), median(runs),
                *std::max_element(runs.begin(), runs.end()));
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 20;
    // In $TMPDIR (else /tmp): a tmpfs there never waits for a disk's flush, so set it to a disk's
    // folder for what a home folder costs.
    const char* base = std::getenv("TMPDIR");
    std::string name = std::string(base && *base ? base : "/tmp") + "/ostrevalen-bench.XXXXXX";
    const std::string folder = ::mkdtemp(name.data());
    platform::Fault fault;
    auto store = DeviceStore::Open(folder + "/ostrevalen", nullptr, &fault);
    if (!store) {
        std::fprintf(stderr, "%s\n", fault.text().c_str());
        return 1;
    }
    std::vector<double> fresh, known, bounded, handed;
    for (int run = 0; run < runs; ++run) {
        const NetworkKey network{"10." + std::to_string(run) + ".0", ""};
        auto start = Clock::now();
        store->Record(network, 1000, full_24(run, 1000));
        fresh.push_back(milliseconds_since(start));
        start = Clock::now();
        store->Record(network, 2000, full_24(run, 2000));
        known.push_back(milliseconds_since(start));
    }
    // A network at its bound: 10 000 devices, then sweeps of 255 it has never seen.
    const NetworkKey crowded{"172.16.0", ""};
    std::vector<Sighting> many;
    for (int base = 0; base * 255 < DeviceStore::kMostDevicesPerNetwork; ++base)
        for (Sighting& device : full_24(1000 + base, 500)) many.push_back(device);
    store->Record(crowded, 500, many);
    for (int run = 0; run < runs; ++run) {
        const auto start = Clock::now();
        store->Record(crowded, 3000 + run, full_24(5000 + run, 3000 + run));
        bounded.push_back(milliseconds_since(start));
    }
    store.reset();
    // The window's side: 255 sightings and the sweep's end posted, timed on the posting thread.
    for (int run = 0; run < runs; ++run) {
        std::promise<void> all_delivered;
        std::size_t delivered = 0;
        DeviceMemory memory(
            folder + "/ostrevalen",
            [&](std::vector<Verdict> verdicts) {
                delivered += verdicts.size();
                if (delivered == 255) all_delivered.set_value();
            },
            [](const std::string&) { return std::nullopt; }, [](const std::string&) {}, [] { return 4000; });
        const std::vector<Sighting> batch = full_24(9000 + run, 4000);
        const auto start = Clock::now();
        memory.SweepBegun("192.168." + std::to_string(run));
        for (const Sighting& device : batch) memory.Seen(device);
        memory.SweepEnded();
        handed.push_back(milliseconds_since(start));
        all_delivered.get_future().wait();
    }
    report("fresh_network_255", fresh);
    report("known_network_255", known);
    report("network_at_bound_255_new", bounded);
    report("window_thread_hands_over_255", handed);
    std::filesystem::remove_all(folder);
    return 0;
}
