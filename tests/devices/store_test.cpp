// The known devices' store on a folder of its own: new and known devices, notes, forgetting, the
// bound, networks told apart by their gateways, two connections writing at once, files that are no
// store of ours, and folders that cannot be written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>
#include <tuple>

#include "devices/store.h"

namespace {

namespace fs = std::filesystem;

// Owns one temporary directory for the length of a test. The store itself goes one level below, in
// a subfolder that does not exist until DeviceStore::Open makes it, so a test sees the folder and
// file as Open creates them.
class Folder {
public:
    Folder() {
        char name[] = "/tmp/ostrevalen-store.XXXXXX";
        path_ = ::mkdtemp(name);
    }
    // A test may have taken write permission from this directory, and a mode set by a child
    // process outlives that child. The mode is restored first because entries cannot be unlinked
    // from a directory that is not writable. The error_code overload keeps a failed removal from
    // throwing out of a destructor.
    ~Folder() {
        ::chmod(path_.c_str(), 0700);
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }
    std::string store() const { return path_ + "/ostrevalen"; }
    std::string file() const { return store() + "/devices.sqlite"; }

private:
    std::string path_;
};

std::unique_ptr<DeviceStore> open(const Folder& folder, std::string* aside = nullptr) {
    platform::Fault fault;
    auto store = DeviceStore::Open(folder.store(), aside, &fault);
    EXPECT_TRUE(store) << fault.text();
    return store;
}

Sighting seen(int n, std::int64_t when, const std::string& name = "") {
    char mac[18];
    std::snprintf(mac, sizeof mac, "02-00-00-00-%02X-%02X", (n >> 8) & 0xFF, n & 0xFF);
    return {mac, "192.168.0." + std::to_string(n % 254 + 1), name, name.empty() ? "" : "DNS", when};
}

// Both keys carry the same address prefix, so the gateway's MAC is all that tells these two
// networks apart.
const NetworkKey kHome{"192.168.1", "AA-AA-AA-AA-AA-01"};
const NetworkKey kOffice{"192.168.1", "BB-BB-BB-BB-BB-02"};

// Reads the whole file as raw bytes, so that stores can be compared and copied exactly. A file
// that cannot be opened gives an empty string.
std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(DeviceStore, ANetworkIsKnownOnceSweptAndItsDevicesKeepTheirFirstSighting) {
    Folder folder;
    auto store = open(folder);
    ASSERT_TRUE(store);
    EXPECT_FALSE(store->Read(kHome)->known);
    ASSERT_EQ(store->Record(kHome, 1000, {seen(1, 1000, "pc1.lan"), seen(2, 1001)}), StoreOutcome::Done);
    // Device 2 is in both sweeps: it must keep 1001 as its first sighting while its last one moves
    // to 2000 and its empty name is filled. Device 1 is absent here and must stay, name included.
    ASSERT_EQ(store->Record(kHome, 2000, {seen(2, 2000, "nas.lan"), seen(3, 2001)}), StoreOutcome::Done);
    const NetworkDevices read = *store->Read(kHome);
    EXPECT_TRUE(read.known);
    ASSERT_EQ(read.devices.size(), 3u);
    const KnownDevice& first = read.devices.at(seen(1, 0).mac);
    EXPECT_EQ(first.first_seen, 1000);
    EXPECT_EQ(first.last_name, "pc1.lan");
    const KnownDevice& second = read.devices.at(seen(2, 0).mac);
    EXPECT_EQ(second.first_seen, 1001);
    EXPECT_EQ(second.last_seen, 2000);
    EXPECT_EQ(second.last_name, "nas.lan");
    EXPECT_EQ(second.name_source, "DNS");
    EXPECT_EQ(read.devices.at(seen(3, 0).mac).first_seen, 2001);
    // The same addresses behind another gateway are another network, never swept.
    EXPECT_FALSE(store->Read(kOffice)->known);
    // A gateway whose MAC is unknown makes a key of its own; it does not match a network recorded
    // with a MAC.
    EXPECT_FALSE(store->Read({"192.168.1", ""})->known);
}

TEST(DeviceStore, TheFolderIsPrivateTheFileTooAndTheJournalIsWal) {
    Folder folder;
    // The returned store is a temporary and is closed before the checks below, which therefore
    // look at what stays on disk.
    ASSERT_TRUE(open(folder));
    struct stat status {};
    ASSERT_EQ(::stat(folder.store().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(folder.file().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(folder.file().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM pragma_journal_mode, pragma_user_version", -1, &statement, nullptr);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), "wal");
    EXPECT_EQ(sqlite3_column_int(statement, 1), DeviceStore::kSchemaVersion);
    sqlite3_finalize(statement);
    sqlite3_close(db);
}

TEST(DeviceStore, ANoteStaysThroughLaterSweepsAndAnEmptyOneClearsIt) {
    Folder folder;
    auto store = open(folder);
    ASSERT_TRUE(store);
    ASSERT_EQ(store->Record(kHome, 1000, {seen(1, 1000)}), StoreOutcome::Done);
    ASSERT_EQ(store->SetNote(kHome, seen(1, 1500), "客厅电视 \xF0\x9F\x99\x82"), StoreOutcome::Done);
    // A note for a device the store has not written yet makes it, seen now.
    ASSERT_EQ(store->SetNote(kHome, seen(9, 1600), "printer"), StoreOutcome::Done);
    // Sightings carry no note, so this write must leave both notes alone. It must also leave
    // device 9's first sighting at 1600, the time its note created it.
    ASSERT_EQ(store->Record(kHome, 2000, {seen(1, 2000), seen(9, 2000)}), StoreOutcome::Done);
    NetworkDevices read = *store->Read(kHome);
    EXPECT_EQ(read.devices.at(seen(1, 0).mac).note, "客厅电视 \xF0\x9F\x99\x82");
    EXPECT_EQ(read.devices.at(seen(1, 0).mac).first_seen, 1000);
    EXPECT_EQ(read.devices.at(seen(9, 0).mac).note, "printer");
    EXPECT_EQ(read.devices.at(seen(9, 0).mac).first_seen, 1600);
    EXPECT_TRUE(store->Read(kOffice)->devices.empty());
    // Clearing a note is not forgetting: the device count below stays at 2.
    ASSERT_EQ(store->SetNote(kHome, seen(1, 2500), ""), StoreOutcome::Done);
    read = *store->Read(kHome);
    EXPECT_EQ(read.devices.at(seen(1, 0).mac).note, "");
    EXPECT_EQ(read.devices.size(), 2u);
}

TEST(DeviceStore, ForgettingRemovesTheDeviceAndItsNoteOnItsNetworkAlone) {
    Folder folder;
    auto store = open(folder);
    ASSERT_TRUE(store);
    ASSERT_EQ(store->Record(kHome, 1000, {seen(1, 1000), seen(2, 1000)}), StoreOutcome::Done);
    // The same MAC is recorded on both networks, so a removal that matched on the MAC alone would
    // show up in the office network below.
    ASSERT_EQ(store->Record(kOffice, 1000, {seen(1, 1000)}), StoreOutcome::Done);
    ASSERT_EQ(store->SetNote(kHome, seen(1, 1000), "mine"), StoreOutcome::Done);
    ASSERT_EQ(store->Forget(kHome, seen(1, 0).mac), StoreOutcome::Done);
    const NetworkDevices home = *store->Read(kHome);
    EXPECT_EQ(home.devices.count(seen(1, 0).mac), 0u);
    EXPECT_EQ(home.devices.count(seen(2, 0).mac), 1u);
    EXPECT_EQ(store->Read(kOffice)->devices.count(seen(1, 0).mac), 1u);
    // Seen again, it is a new device with no note.
    ASSERT_EQ(store->Record(kHome, 3000, {seen(1, 3000)}), StoreOutcome::Done);
    // Held by value, so the checks do not depend on how long the result of Read lives.
    const KnownDevice again = store->Read(kHome)->devices.at(seen(1, 0).mac);
    EXPECT_EQ(again.first_seen, 3000);
    EXPECT_EQ(again.note, "");
}

// Writes five devices more than the bound, with last sightings rising by one from 10000, then sees
// device 0 again at 90000. Of all these, devices 1 to 5 (10001 to 10005) are now the oldest and
// must be gone, and device 6 is the oldest that remains. The bound plus the extra must stay within
// the 65536 MACs that seen() can tell apart.
TEST(DeviceStore, ANetworkKeepsAtMostItsBoundTheOldestLastSeenDroppedFirst) {
    Folder folder;
    auto store = open(folder);
    ASSERT_TRUE(store);
    const int extra = 5;
    std::vector<Sighting> many;
    for (int n = 0; n < DeviceStore::kMostDevicesPerNetwork + extra; ++n) many.push_back(seen(n, 10000 + n));
    // Device 0 was seen first but again last: it stays.
    many[0].seen = 10000;
    ASSERT_EQ(store->Record(kHome, 10000, many), StoreOutcome::Done);
    ASSERT_EQ(store->Record(kHome, 90000, {seen(0, 90000)}), StoreOutcome::Done);
    // A write to another network must neither count toward the home network's bound nor be trimmed
    // by it.
    ASSERT_EQ(store->Record(kOffice, 90000, {seen(1, 90000)}), StoreOutcome::Done);
    const NetworkDevices read = *store->Read(kHome);
    EXPECT_EQ(static_cast<std::int64_t>(read.devices.size()), DeviceStore::kMostDevicesPerNetwork);
    EXPECT_EQ(read.devices.count(seen(0, 0).mac), 1u);
    for (int n = 1; n <= extra; ++n) EXPECT_EQ(read.devices.count(seen(n, 0).mac), 0u) << n;
    EXPECT_EQ(read.devices.count(seen(extra + 1, 0).mac), 1u);
    EXPECT_EQ(store->Read(kOffice)->devices.size(), 1u);
}

// Two windows at once: each writes its sweeps while the other does, and no write is lost.
TEST(DeviceStore, TwoConnectionsWritingAtOnceBothKeepEveryWrite) {
    Folder folder;
    auto first = open(folder);
    auto second = open(folder);
    ASSERT_TRUE(first && second);
    constexpr int kSweeps = 60;
    // Each sweep writes 40 devices of its own and the shared one, then a note. The bases keep the
    // ranges apart: 0 to 2399 for the first thread, 30000 to 32399 for the second. The note goes
    // to device base + s, which this or an earlier batch of the same thread has already written.
    // Each thread has its own failure counter, read only after the join.
    const auto sweep = [](DeviceStore& store, int base, int* failures) {
        for (int s = 0; s < kSweeps; ++s) {
            std::vector<Sighting> batch;
            for (int n = 0; n < 40; ++n) batch.push_back(seen(base + s * 40 + n, 1000 + s));
            batch.push_back(seen(60000, 1000 + base + s));  // one device both see
            if (store.Record(kHome, 1000 + s, batch) != StoreOutcome::Done) ++*failures;
            if (store.SetNote(kHome, seen(base + s, 1000), "note " + std::to_string(base + s)) != StoreOutcome::Done)
                ++*failures;
        }
    };
    int failures_first = 0, failures_second = 0;
    std::thread one(sweep, std::ref(*first), 0, &failures_first);
    std::thread two(sweep, std::ref(*second), 30000, &failures_second);
    one.join();
    two.join();
    EXPECT_EQ(failures_first, 0);
    EXPECT_EQ(failures_second, 0);
    const NetworkDevices read = *first->Read(kHome);
    // 2 * 60 * 40 + 1 = 4801 devices, the one being the shared device. The network's bound must
    // stay above this, or trimming would look like lost writes.
    EXPECT_EQ(read.devices.size(), static_cast<std::size_t>(2 * kSweeps * 40 + 1));
    EXPECT_EQ(read.devices.at(seen(30000 + 7, 0).mac).note, "note 30007");
    EXPECT_EQ(read.devices.at(seen(7, 0).mac).note, "note 7");
    // The second thread's last sighting, 31059, must win whichever thread finishes last. The first
    // thread's times end at 1059, so a late write from it must not move last_seen back.
    EXPECT_EQ(read.devices.at(seen(60000, 0).mac).last_seen, 1000 + 30000 + kSweeps - 1);
}

// A store written to the end and then cut short: its later pages are gone.
std::string truncated_store() {
    Folder scratch;
    {
        // The inner scope closes the store before the file is read. With a WAL journal, closing
        // the last connection moves the pending pages into the main file, the only one copied
        // here.
        auto store = open(scratch);
        std::vector<Sighting> many;
        for (int n = 0; n < 3000; ++n) many.push_back(seen(n, 1000, "host-" + std::to_string(n) + ".lan"));
        store->Record(kHome, 1000, many);
    }
    const std::string whole = contents(scratch.file());
    // The first half still begins with a valid SQLite header, so the damage lies in the missing
    // pages and not in the file's type.
    return whole.substr(0, whole.size() / 2);
}

std::string newer_schema_store() {
    Folder scratch;
    open(scratch);
    sqlite3* db = nullptr;
    sqlite3_open(scratch.file().c_str(), &db);
    // Leaving WAL mode puts everything into the one file whose bytes are returned, with no side
    // file needed to read the version 99.
    sqlite3_exec(db, "PRAGMA journal_mode=DELETE; PRAGMA user_version=99", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return contents(scratch.file());
}

// A valid SQLite file of another program's, made by `sql`.
std::string foreign_store(const char* sql) {
    Folder scratch;
    const std::string path = scratch.path() + "/other.sqlite";
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
    return contents(path);
}

TEST(DeviceStore, AFileThatIsNoStoreOfOursIsKeptAsideAndAFreshOneMade) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    for (const Case& c : {Case{"garbage", std::string(5000, '\x5A') + "not a database"},
                          Case{"a newer schema", newer_schema_store()}, Case{"truncated", truncated_store()},
                          Case{"another program's",
                               foreign_store("CREATE TABLE photos(path TEXT); INSERT INTO photos VALUES('a.jpg')")},
                          Case{"another program's at our version",
                               foreign_store("CREATE TABLE devices(serial TEXT); PRAGMA user_version=1")},
                          Case{"another program's with a mark of its own",
                               foreign_store("CREATE TABLE networks(x); CREATE TABLE devices(y); PRAGMA user_version=2;"
                                             " PRAGMA application_id=1234")}}) {
        Folder folder;
        fs::create_directories(folder.store());
        std::ofstream(folder.file(), std::ios::binary) << c.bytes;
        std::string aside;
        platform::Fault fault;
        auto store = DeviceStore::Open(folder.store(), &aside, &fault);
        ASSERT_TRUE(store) << c.what << ": " << fault.text();
        EXPECT_NE(aside.find("/devices.sqlite.corrupt-"), std::string::npos) << c.what << ": " << aside;
        EXPECT_EQ(contents(aside), c.bytes) << c.what;
        EXPECT_TRUE(fault.error != 0 || !fault.words.empty()) << c.what;
        EXPECT_FALSE(store->Read(kHome)->known) << c.what;
        EXPECT_EQ(store->Record(kHome, 1000, {seen(1, 1000)}), StoreOutcome::Done) << c.what;
    }
}

// Folders that cannot be written: a read-only file system (root, whom modes do not stop, gets one
// mounted in a mount namespace of its own), and a folder without write permission. In a child, so
// that the mount stays there.
TEST(DeviceStore, AFolderThatCannotBeWrittenGivesNoStoreAndSaysWhy) {
    for (const bool existing_store : {false, true}) {
        Folder folder;
        if (existing_store) open(folder);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (::geteuid() == 0) {
                if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                    ::mount(folder.path().c_str(), folder.path().c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0 ||
                    ::mount(nullptr, folder.path().c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
                    ::_exit(3);
            } else {
                ::chmod(folder.path().c_str(), 0500);
                if (existing_store) ::chmod(folder.store().c_str(), 0500);
            }
            platform::Fault fault;
            std::string aside;
            const auto store = DeviceStore::Open(folder.store(), &aside, &fault);
            ::_exit(store                                                                               ? 1
                    : fault.call.empty() || (fault.error == 0 && fault.words.empty()) || !aside.empty() ? 2
                                                                                                        : 0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << (existing_store ? "with a store in it" : "empty");
    }
}

// The folders above the store may be links (a /home that is one, a linked ~/.local/share); the
// store's own folder and its file are never followed, and another user's folder is not used.
TEST(DeviceStore, LinksAboveTheFolderAreFollowedButNeverAtItOrAtItsFile) {
    enum class Expect { Store, NoStore };
    struct Case {
        const char* what;
        std::function<std::string(const Folder&)> lay_out;  // gives the folder to open
        Expect expect;
        bool needs_root = false;
    };
    const auto victim = [](const Folder& folder) { return folder.path() + "/victim"; };
    const std::vector<Case> cases = {
        {"a linked folder above",
         [](const Folder& folder) {
             fs::create_directories(folder.path() + "/var/home/share");
             fs::create_directory_symlink(folder.path() + "/var/home", folder.path() + "/home");
             return folder.path() + "/home/share/ostrevalen";
         },
         Expect::Store},
        {"the folder itself a link",
         [&](const Folder& folder) {
             fs::create_directory(victim(folder));
             ::chmod(victim(folder).c_str(), 01777);
             fs::create_directory_symlink(victim(folder), folder.store());
             return folder.store();
         },
         Expect::NoStore},
        {"the file a link",
         [&](const Folder& folder) {
             fs::create_directory(folder.store());
             std::ofstream(victim(folder)) << "someone's";
             fs::create_symlink(victim(folder), folder.file());
             return folder.store();
         },
         Expect::NoStore},
        {"a folder open to all, ours",
         [](const Folder& folder) {
             fs::create_directory(folder.store());
             ::chmod(folder.store().c_str(), 0777);
             return folder.store();
         },
         Expect::Store},
        {"a folder open to all, another user's",
         [](const Folder& folder) {
             fs::create_directory(folder.store());
             ::chmod(folder.store().c_str(), 0777);
             EXPECT_EQ(::chown(folder.store().c_str(), 65534, 65534), 0);
             return folder.store();
         },
         Expect::NoStore, true},
    };
    for (const Case& c : cases) {
        if (c.needs_root && ::geteuid() != 0) continue;
        Folder folder;
        const std::string where = c.lay_out(folder);
        struct stat before {};
        const bool has_victim = ::stat(victim(folder).c_str(), &before) == 0;
        platform::Fault fault;
        std::string aside;
        auto store = DeviceStore::Open(where, &aside, &fault);
        if (c.expect == Expect::Store) {
            ASSERT_TRUE(store) << c.what << ": " << fault.text();
            EXPECT_EQ(store->Record(kHome, 1000, {seen(1, 1000)}), StoreOutcome::Done) << c.what;
            struct stat status {};
            ASSERT_EQ(::stat(where.c_str(), &status), 0) << c.what;
            EXPECT_EQ(status.st_mode & 0777, 0700u) << c.what;
            EXPECT_TRUE(fs::exists(where + "/devices.sqlite")) << c.what;
        } else {
            EXPECT_FALSE(store) << c.what;
            EXPECT_TRUE(fault.error != 0 || !fault.words.empty()) << c.what;
            EXPECT_TRUE(aside.empty()) << c.what;
            struct stat status {};
            ASSERT_EQ(::lstat(where.c_str(), &status), 0) << c.what;
            if (status.st_uid != ::geteuid()) {
                EXPECT_EQ(status.st_mode & 0777, 0777u) << c.what;  // another's mode stays
                EXPECT_TRUE(fs::is_empty(where)) << c.what;
            }
            if (has_victim) {
                struct stat after {};
                ASSERT_EQ(::stat(victim(folder).c_str(), &after), 0) << c.what;
                EXPECT_EQ(after.st_mode, before.st_mode) << c.what;
                EXPECT_EQ(after.st_size, before.st_size) << c.what;
                if (S_ISDIR(after.st_mode)) {
                    EXPECT_TRUE(fs::is_empty(victim(folder))) << c.what;
                }
            }
        }
    }
}

// A file of the first schema, as the program wrote it before the store kept who answered: it is
// brought up in place, every device and note kept, the devices of its latest sweep answering.
TEST(DeviceStore, AStoreOfTheFirstSchemaIsUpgradedInPlaceKeepingEveryDeviceAndNote) {
    Folder folder;
    fs::create_directories(folder.store());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(folder.file().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "PRAGMA journal_mode=WAL;"
                           "CREATE TABLE networks(id INTEGER PRIMARY KEY, prefix TEXT NOT NULL, gateway_mac TEXT NOT"
                           " NULL, first_swept INTEGER NOT NULL, UNIQUE(prefix, gateway_mac));"
                           "CREATE TABLE devices(network INTEGER NOT NULL REFERENCES networks(id), mac TEXT NOT NULL,"
                           " first_seen INTEGER NOT NULL, last_seen INTEGER NOT NULL, last_ip TEXT NOT NULL DEFAULT"
                           " '', last_name TEXT NOT NULL DEFAULT '', name_source TEXT NOT NULL DEFAULT '', note TEXT"
                           " NOT NULL DEFAULT '', PRIMARY KEY(network, mac)) WITHOUT ROWID;"
                           "CREATE INDEX devices_by_last_seen ON devices(network, last_seen);"
                           "INSERT INTO networks VALUES(1, '192.168.1', 'AA-AA-AA-AA-AA-01', 1000);"
                           "INSERT INTO networks VALUES(2, '192.168.1', 'BB-BB-BB-BB-BB-02', 1000);"
                           "INSERT INTO devices VALUES(1, '02-00-00-00-00-01', 1000, 5000, '192.168.1.10',"
                           " 'pc.lan', 'DNS', '书房');"
                           "INSERT INTO devices VALUES(1, '02-00-00-00-00-02', 1000, 4990, '192.168.1.11', '', '', '');"
                           "INSERT INTO devices VALUES(1, '02-00-00-00-00-03', 1000, 2000, '192.168.1.12',"
                           " 'nas', 'NetBIOS', 'asleep');"
                           "INSERT INTO devices VALUES(2, '02-00-00-00-00-01', 3000, 3000, '192.168.1.10', '', '', '');"
                           "PRAGMA user_version=1;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
    std::string aside;
    auto store = open(folder, &aside);
    ASSERT_TRUE(store);
    EXPECT_TRUE(aside.empty()) << aside;
    NetworkDevices home = *store->Read(kHome);
    ASSERT_EQ(home.devices.size(), 3u);
    const KnownDevice& pc = home.devices.at("02-00-00-00-00-01");
    EXPECT_EQ(pc.note, "书房");
    EXPECT_EQ(pc.last_name, "pc.lan");
    EXPECT_EQ(pc.first_seen, 1000);
    EXPECT_EQ(pc.last_seen, 5000);
    EXPECT_TRUE(pc.answered);
    EXPECT_TRUE(home.devices.at("02-00-00-00-00-02").answered);
    const KnownDevice& nas = home.devices.at("02-00-00-00-00-03");
    EXPECT_EQ(nas.note, "asleep");
    EXPECT_EQ(nas.name_source, "NetBIOS");
    EXPECT_EQ(nas.last_ip, "192.168.1.12");
    EXPECT_FALSE(nas.answered);
    EXPECT_EQ(store->Read(kOffice)->devices.size(), 1u);
    EXPECT_TRUE(store->Read(kOffice)->devices.begin()->second.answered);
    // The next sweep answers for itself.
    ASSERT_EQ(store->Record(kHome, 6000, {seen(3, 6000)}), StoreOutcome::Done);
    home = *store->Read(kHome);
    EXPECT_FALSE(home.devices.at("02-00-00-00-00-01").answered);
    EXPECT_TRUE(home.devices.at("02-00-00-00-00-03").answered);
    EXPECT_EQ(home.devices.at("02-00-00-00-00-03").note, "asleep");
    store.reset();
    // Opened again, the file is at the current schema and nothing moves.
    auto again = open(folder, &aside);
    ASSERT_TRUE(again);
    EXPECT_TRUE(aside.empty());
    EXPECT_EQ(again->Read(kHome)->devices.size(), 3u);
    EXPECT_EQ(again->Read(kHome)->devices.at("02-00-00-00-00-01").note, "书房");
}

TEST(DeviceStore, OnlyTheDevicesOfTheLatestSweepAnsweredIt) {
    Folder folder;
    auto store = open(folder);
    ASSERT_TRUE(store);
    ASSERT_EQ(store->Record(kHome, 1000, {seen(1, 1000), seen(2, 1001)}), StoreOutcome::Done);
    ASSERT_EQ(store->Record(kHome, 2000, {seen(2, 2003)}), StoreOutcome::Done);
    // A window that writes an older sweep late does not make it the latest.
    ASSERT_EQ(store->Record(kHome, 1500, {seen(3, 1500)}), StoreOutcome::Done);
    ASSERT_EQ(store->Record(kOffice, 3000, {seen(1, 3000)}), StoreOutcome::Done);
    const NetworkDevices read = *store->Read(kHome);
    EXPECT_FALSE(read.devices.at(seen(1, 0).mac).answered);
    EXPECT_TRUE(read.devices.at(seen(2, 0).mac).answered);
    EXPECT_FALSE(read.devices.at(seen(3, 0).mac).answered);
    EXPECT_EQ(read.devices.at(seen(2, 0).mac).last_seen, 2003);
}

// Closed, the store leaves its file whole: no WAL or index beside it, so that a copy of the file
// alone holds everything.
TEST(DeviceStore, ClosedTheFileHoldsEverythingAndNoWalIsLeft) {
    Folder folder;
    {
        auto store = open(folder);
        ASSERT_TRUE(store);
        ASSERT_EQ(store->Record(kHome, 1000, {seen(1, 1000), seen(2, 1000)}), StoreOutcome::Done);
        ASSERT_EQ(store->SetNote(kHome, seen(1, 1000), "kept"), StoreOutcome::Done);
        EXPECT_TRUE(fs::exists(folder.file() + "-wal"));
    }
    EXPECT_FALSE(fs::exists(folder.file() + "-wal"));
    EXPECT_FALSE(fs::exists(folder.file() + "-shm"));
    Folder copy;
    fs::create_directories(copy.store());
    fs::copy_file(folder.file(), copy.file());
    auto store = open(copy);
    ASSERT_TRUE(store);
    EXPECT_EQ(store->Read(kHome)->devices.size(), 2u);
    EXPECT_EQ(store->Read(kHome)->devices.at(seen(1, 0).mac).note, "kept");
}

TEST(DeviceStore, TheFolderIsThatOfXdgDataHomeWhenItIsAbsolute) {
    const char* saved = std::getenv("XDG_DATA_HOME");
    // Copied because the pointer from getenv may no longer hold the old value after setenv; later
    // it is only tested for null, to tell an unset variable from an empty one.
    const std::string kept = saved ? saved : "";
    ::setenv("XDG_DATA_HOME", "/somewhere/data", 1);
    EXPECT_EQ(DeviceStore::DefaultFolder(), "/somewhere/data/ostrevalen");
    ::setenv("XDG_DATA_HOME", "relative/data", 1);
    ::setenv("HOME", "/home/someone", 1);
    // A relative XDG_DATA_HOME is ignored, and the default under HOME is used instead.
    EXPECT_EQ(DeviceStore::DefaultFolder(), "/home/someone/.local/share/ostrevalen");
    if (saved) ::setenv("XDG_DATA_HOME", kept.c_str(), 1);
    else ::unsetenv("XDG_DATA_HOME");
}

TEST(DeviceStore, ANoteIsKeptPrintableAndShort) {
    struct Case {
        std::string typed, kept;
    };
    const std::string sixty_four(64, 'x');
    const auto times = [](int count, const std::string& text) {
        std::string repeated;
        for (int i = 0; i < count; ++i) repeated += text;
        return repeated;
    };
    const std::string smile = "\xF0\x9F\x99\x82";  // U+1F642: four bytes, two UTF-16 units
    for (const Case& c : std::vector<Case>{
             {"  \xE5\xAE\xA2\xE5\x8E\x85  ", "\xE5\xAE\xA2\xE5\x8E\x85"},  // 客厅
             // A pasted text's tabs and line breaks part its words still (CR LF is one break).
             {"a\tb\nc\x1B[31md\x7F", "a b c[31md"},
             {"line one\r\nline two\rthree\xE2\x80\xA8"
              "four",
              "line one line two three four"},
             {"\tindented\n", "indented"},
             // Cut by characters, never inside one.
             {times(40, smile), times(40, smile)},
             {times(70, smile), times(63, smile)},
             {times(62, "x") + smile + "y", times(62, "x") + smile},
             // The same hidden characters as in names: zero-width, word joiner, isolates.
             {"pay\xE2\x80\x8Bpal\xE2\x81\xA0\xE2\x81\xA6", "paypal"},
             {"evil\xE2\x80\xAEtxt.exe", "eviltxt.exe"},  // a right-to-left override
             {"bad \xC3 byte", "bad  byte"},
             {sixty_four, std::string(63, 'x')},
             {std::string(70, '\xE4'), ""},
         }) {
        EXPECT_EQ(NoteAsKept(c.typed), c.kept) << c.typed;
    }
    std::string wide;
    for (int i = 0; i < 70; ++i) wide += "\xE7\x94\xB5";  // 电, three bytes in UTF-8
    EXPECT_EQ(NoteAsKept(wide).size(), 63u * 3);
}

}  // namespace

// A store kept by the program before it looked at services: brought up to date in place, its
// devices and notes kept, their services empty until a sweep finds some.
TEST(DeviceStore, AnOlderStoreKeepsItsDevicesAndGainsTheirServices) {
    Folder folder;
    ASSERT_EQ(::mkdir(folder.store().c_str(), 0700), 0);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(folder.file().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE networks(id INTEGER PRIMARY KEY, prefix TEXT NOT NULL, gateway_mac TEXT NOT"
                           " NULL, first_swept INTEGER NOT NULL, UNIQUE(prefix, gateway_mac));"
                           "CREATE TABLE devices(network INTEGER NOT NULL REFERENCES networks(id), mac TEXT NOT NULL,"
                           " first_seen INTEGER NOT NULL, last_seen INTEGER NOT NULL, last_ip TEXT NOT NULL DEFAULT '',"
                           " last_name TEXT NOT NULL DEFAULT '', name_source TEXT NOT NULL DEFAULT '', note TEXT NOT"
                           " NULL DEFAULT '', PRIMARY KEY(network, mac)) WITHOUT ROWID;"
                           "CREATE INDEX devices_by_last_seen ON devices(network, last_seen);"
                           "INSERT INTO networks VALUES(1, '192.168.1', 'AA-AA-AA-AA-AA-01', 500);"
                           "INSERT INTO devices VALUES(1, '02-00-00-00-00-01', 500, 600, '192.168.0.2', 'pc1.lan',"
                           " 'DNS', 'desk');"
                           "PRAGMA user_version=1;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    std::string aside;
    auto store = open(folder, &aside);
    ASSERT_TRUE(store);
    EXPECT_TRUE(aside.empty()) << aside;
    const KnownDevice before = store->Read(kHome)->devices.at(seen(1, 0).mac);
    EXPECT_EQ(before.first_seen, 500);
    EXPECT_EQ(before.note, "desk");
    EXPECT_EQ(before.services, "");
    // The last services seen are kept, as names are: a sweep that found none (the look switched
    // off) keeps them, and one that found others replaces them.
    Sighting device = seen(1, 1000);
    for (const auto& [when, found, kept] : std::vector<std::tuple<std::int64_t, std::string, std::string>>{
             {1000, "HTTP, SSH", "HTTP, SSH"}, {2000, "", "HTTP, SSH"}, {3000, "HTTPS", "HTTPS"}}) {
        device.seen = when;
        device.services = found;
        ASSERT_EQ(store->Record(kHome, when, {device}), StoreOutcome::Done);
        const KnownDevice after = store->Read(kHome)->devices.at(device.mac);
        EXPECT_EQ(after.services, kept) << when;
        EXPECT_EQ(after.note, "desk") << when;
    }
}
