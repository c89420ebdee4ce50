// The known devices' store: one SQLite file of the networks swept and the devices seen on each,
// read and written by one thread (the memory's, memory.h). (English names: a feature beyond the
// window's original set.)
//
// A network is a swept /24 together with the MAC of the default gateway on its link (empty without
// one), so that the same addresses at home and at the office are two networks. A device is a MAC on
// a network. Texts are UTF-8; times are seconds since the epoch.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/error_line.h"

struct sqlite3;

struct NetworkKey {
    std::string prefix;       // "192.168.0" for 192.168.0.0/24
    std::string gateway_mac;  // "AA-BB-CC-DD-EE-FF", or empty
    bool operator==(const NetworkKey&) const = default;
};

// What the store keeps of a device.
struct KnownDevice {
    std::int64_t first_seen = 0;
    std::int64_t last_seen = 0;
    std::string last_ip, last_name, name_source, note;
    bool answered = false;  // it answered the network's latest sweep written
    std::string services;   // what it was last found to serve ("HTTP, SSH"), empty when never
};

// A device as one sweep saw it.
struct Sighting {
    std::string mac, ip, name, name_source;
    std::int64_t seen = 0;
    std::string services;  // what it serves, when the look at it found anything
};

// A network's devices as read at a sweep's start: `known` false when the network was never swept.
struct NetworkDevices {
    bool known = false;
    std::map<std::string, KnownDevice> devices;  // by MAC
};

enum class StoreOutcome { Done, Busy, Off };

class DeviceStore {
public:
    // At most this many devices per network: the ones seen longest ago go first.
    static constexpr std::int64_t kMostDevicesPerNetwork = 10000;
    static constexpr int kSchemaVersion = 3;

    // Opens (or makes) `folder`/devices.sqlite: the folder 0700, the file 0600, WAL, the schema
    // brought up to date. The folders above it may be reached through symbolic links (a /home that
    // is one); the folder itself and the file are never: a link there, or a folder of another
    // user's, gives no store. A file that cannot be read as this program's store (no database,
    // another program's, a newer schema, damaged) is renamed aside as devices.sqlite.corrupt-<time>
    // and a fresh one made; `set_aside` then names it and `fault` says why. No store when the
    // folder or the file cannot be written (a read-only home, a full disk): `fault` says why.
    static std::unique_ptr<DeviceStore> Open(const std::string& folder, std::string* set_aside, platform::Fault* fault);
    ~DeviceStore();  // closes the file, its WAL written back into it and removed
    DeviceStore(const DeviceStore&) = delete;
    DeviceStore& operator=(const DeviceStore&) = delete;

    std::optional<NetworkDevices> Read(const NetworkKey& network);
    // One sweep's sightings in one transaction: the network made when new and this sweep its latest
    // (unless a later one was written), each device added or its last sighting kept (its first
    // sighting and its note stay) and marked as answering it, then the bound applied.
    StoreOutcome Record(const NetworkKey& network, std::int64_t swept_at, const std::vector<Sighting>& batch);
    // The note of a device (made when the store has not seen it yet); an empty note clears it.
    StoreOutcome SetNote(const NetworkKey& network, const Sighting& device, const std::string& note);
    StoreOutcome Forget(const NetworkKey& network, const std::string& mac);
    // Why the last call came out Off.
    const platform::Fault& fault() const { return fault_; }

    // Where the store lives: $XDG_DATA_HOME/ostrevalen, else ~/.local/share/ostrevalen.
    static std::string DefaultFolder();

private:
    explicit DeviceStore(sqlite3* database) : db_(database) {}
    StoreOutcome outcome_of(int code, const char* call);
    std::optional<std::int64_t> network_id(const NetworkKey& network, std::int64_t created_at);

    sqlite3* db_;
    platform::Fault fault_;
};

// A note as kept: each tab and line break a space, the characters that are not shown as they are
// dropped (platform/text/utf8.h, as for names), blanks at the ends trimmed, at most
// kMostNoteCharacters characters (code points). UTF-8 in and out; bytes that are no UTF-8 are dropped.
constexpr int kMostNoteCharacters = 63;
std::string NoteAsKept(const std::string& typed);
