// The memory of known devices: the store (store.h) on a thread of its own, fed through a queue, so
// that the window's thread never waits for the file and a sweep never waits for the memory.
// (English names: a feature beyond the window's original set.)
//
// A sweep tells it when it begins (its /24), each device it lists and each name that comes later,
// and when its last address is done; the memory answers each listed device with a verdict (all of
// a sweep's together, once its rows stop coming or it ends, so that no row waits for a mark), and
// writes the sweep's sightings in one transaction once its late names have had their time. It
// holds every call until the network is known: the gateway's MAC, when the kernel has none, comes
// with the sweep's row for the gateway.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <variant>
#include <vector>

#include "devices/store.h"

// What the memory says of a listed device.
struct Verdict {
    enum class Kind {
        FirstSweep,  // the network's first sweep: nothing to compare with
        Known,       // seen on this network before
        New,         // never seen on this network, which was swept before
    };
    Kind kind = Kind::FirstSweep;
    std::string mac;
    std::int64_t first_seen = 0;
    std::string note;
    std::uint64_t sweep = 0;  // the sweep it belongs to (DeviceMemory::SweepBegun's number)
    int row = -1;             // the row Seen was given
};

// The network's gateway, as the routing table has it: its IPv4 text and its MAC when the kernel
// knows it.
struct GatewayFound {
    std::string ip, mac;
};

class DeviceMemory {
public:
    using Deliver = std::function<void(std::vector<Verdict>)>;
    using FindGateway = std::function<std::optional<GatewayFound>(const std::string& prefix)>;
    using Clock = std::function<std::int64_t()>;
    // The sightings' names and sources as the store keeps them (UTF-8), from the caller's texts.
    using ToUtf8 = std::function<std::string(const std::string&)>;
    // How many of the network's known devices did not answer the sweep: told once its last address
    // is done (not at all while the memory is off).
    using Tally = std::function<void(std::uint64_t sweep, int not_answered)>;
    // An ended sweep (SweepBegun's number) whose every verdict has gone to `deliver`, or which has
    // none to give (the memory is off).
    using Ended = std::function<void(std::uint64_t sweep)>;
    // How long after its last address a sweep's late names may still come before it is written.
    static constexpr int kLateNamesMs = 1500;
    // A write that another window kept waiting past the store's busy timeout is tried again this
    // often, a second apart; then it is given up with one line.
    static constexpr int kBusyRetries = 3;

    // The store opens at the first sweep, on the memory's thread, in `folder`. `deliver` runs on
    // the memory's thread with the verdicts of the devices listed since its last call; `complain`
    // takes the one line that says the memory is off for the run, or that a store was set aside.
    // `to_utf8` (none: the texts are UTF-8 already) runs on the memory's thread, so that the
    // window's thread does not spend its time on conversions. `ended` (optional) runs on the
    // memory's thread after the last `deliver` of each sweep that SweepEnded ended.
    DeviceMemory(std::string folder, Deliver deliver, FindGateway find_gateway,
                 std::function<void(const std::string&)> complain, Clock now, ToUtf8 to_utf8 = nullptr,
                 Tally tally = nullptr, Ended ended = nullptr);
    ~DeviceMemory();  // Stop()
    DeviceMemory(const DeviceMemory&) = delete;
    DeviceMemory& operator=(const DeviceMemory&) = delete;

    // Each returns at once. A sweep's number ties its verdicts to it, and a device's verdict carries
    // the row it was listed in.
    std::uint64_t SweepBegun(const std::string& prefix);
    void Seen(const Sighting& device, int row = -1);
    void Named(const std::string& mac, const std::string& name, const std::string& source);
    // What the device was found to serve (UTF-8), after its row.
    void Served(const std::string& mac, const std::string& services);
    void SweepEnded();
    void SetNote(const Sighting& device, const std::string& note);
    void Forget(const std::string& mac);
    // The devices the memory holds for the /24 `prefix` (the network of the latest sweep, notes and
    // forgets given since included), handed to `answer` on the memory's thread; none: the memory
    // is off. Without a sweep yet, the network is the /24 beside the kernel's gateway.
    using ListAnswer = std::function<void(std::optional<std::map<std::string, KnownDevice>>)>;
    void List(const std::string& prefix, ListAnswer answer);
    // Writes what is pending and closes the store (its WAL written back into the file), then ends
    // the thread: the flag, the wake, the join. Idempotent.
    void Stop();

private:
    struct Begin {
        std::string prefix;
        std::uint64_t sweep;
    };
    struct Listed {
        Sighting device;
        int row;
    };
    struct Named_ {
        std::string mac, name, source;
    };
    struct Served_ {
        std::string mac, services;
    };
    struct End {};
    struct Note {
        Sighting device;
        std::string note;
    };
    struct ForgetIt {
        std::string mac;
    };
    struct ListIt {
        std::string prefix;
        ListAnswer answer;
    };
    using Request = std::variant<Begin, Listed, Named_, End, Note, ForgetIt, ListIt, Served_>;
    // A note or a forget on its way to the store, on the network it was given on.
    struct Change {
        NetworkKey network;
        std::variant<Note, ForgetIt> what;
    };

    void post(Request request);
    void run();
    void handle(Request& request, std::vector<Verdict>& verdicts);
    void identify(const std::string& gateway_mac, std::vector<Verdict>& verdicts);
    void list(ListIt& request, std::vector<Verdict>& verdicts);
    void write_batch();
    void write_changes();
    bool open_store();
    void off(const platform::Fault& fault);

    const std::string folder_;
    const Deliver deliver_;
    const FindGateway find_gateway_;
    const std::function<void(const std::string&)> complain_;
    const Clock now_;
    const ToUtf8 to_utf8_;
    const Tally tally_;
    const Ended on_ended_;
    bool no_thread_ = false;  // set in the constructor only, when no thread could be had

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Request> queue_;
    bool stopping_ = false;
    std::uint64_t sweeps_ = 0;

    // The memory's thread only.
    std::unique_ptr<DeviceStore> store_;
    bool opened_ = false, off_ = false;
    std::string prefix_, gateway_ip_;
    std::optional<NetworkKey> network_;
    std::vector<Request> held_;  // until the network is known
    NetworkDevices known_;
    std::uint64_t sweep_ = 0;
    std::int64_t swept_at_ = 0;
    std::vector<Sighting> batch_;
    std::unordered_set<std::string> listed_;  // this sweep's MACs
    bool ended_ = false;                      // this sweep's last address is done
    std::optional<std::chrono::steady_clock::time_point> write_at_;
    std::deque<Change> changes_;
    std::optional<std::chrono::steady_clock::time_point> changes_at_;  // their retry, when kept waiting
    int change_tries_ = 0;

    std::thread thread_;  // last: it starts once everything above exists
};
