// The store over SQLite, called directly: opening and setting aside, the schema and its
// migrations, the reads and the writes of one sweep.
#include "devices/store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <utility>

#include "platform/text/utf8.h"

#include <pwd.h>

namespace {

// Each step takes the schema from the version before it to its own; a store of an older version
// goes through the steps it lacks, in one transaction.
constexpr const char* kMigrations[] = {
    // 0 -> 1
    "CREATE TABLE networks(id INTEGER PRIMARY KEY, prefix TEXT NOT NULL, gateway_mac TEXT NOT NULL,"
    " first_swept INTEGER NOT NULL, UNIQUE(prefix, gateway_mac));"
    "CREATE TABLE devices(network INTEGER NOT NULL REFERENCES networks(id), mac TEXT NOT NULL,"
    " first_seen INTEGER NOT NULL, last_seen INTEGER NOT NULL, last_ip TEXT NOT NULL DEFAULT '',"
    " last_name TEXT NOT NULL DEFAULT '', name_source TEXT NOT NULL DEFAULT '', note TEXT NOT NULL DEFAULT '',"
    " PRIMARY KEY(network, mac)) WITHOUT ROWID;"
    "CREATE INDEX devices_by_last_seen ON devices(network, last_seen);",
    // 1 -> 2: which devices answered the network's latest sweep. A file of version 1 kept no sweep's
    // start: the devices seen within a minute of its latest sighting are taken to have answered it.
    "ALTER TABLE networks ADD COLUMN last_swept INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE devices ADD COLUMN answered_sweep INTEGER NOT NULL DEFAULT 0;"
    "UPDATE networks SET last_swept = coalesce((SELECT max(last_seen) FROM devices WHERE network = networks.id),"
    " first_swept);"
    "UPDATE devices SET answered_sweep = (SELECT last_swept FROM networks WHERE id = devices.network)"
    " WHERE last_seen >= (SELECT last_swept FROM networks WHERE id = devices.network) - 60;",
    // 2 -> 3: what each device was last found to serve
    "ALTER TABLE devices ADD COLUMN services TEXT NOT NULL DEFAULT '';",
};
// The step at index n takes version n to n + 1, so adding a step without raising kSchemaVersion,
// or the reverse, does not compile.
static_assert(std::size(kMigrations) == DeviceStore::kSchemaVersion);

// Two windows at once wait for each other's transactions this long, then give up this one write.
constexpr int kBusyTimeoutMs = 5000;

// The store's mark in the file's header ("OSTV"), so that another program's SQLite file in its
// place is told from ours and set aside rather than written into.
constexpr std::int64_t kApplicationId = 0x4F535456;

// A descriptor closed once, when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// One prepared statement, finalized with its scope. A failed preparation leaves the handle null
// and its code in code_, so callers can chain bind and step and check only what step() gives.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) { code_ = sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr); }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    int prepared() const { return code_; }
    // Parameters count from 1, result columns from 0. SQLITE_TRANSIENT makes SQLite copy the bytes
    // during the call, so the string need not outlive it.
    Statement& bind(int index, const std::string& text) {
        sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& bind(int index, std::int64_t number) {
        sqlite3_bind_int64(statement_, index, number);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or the error; a statement that did not prepare gives its error.
    int step() { return statement_ ? sqlite3_step(statement_) : code_; }
    // A stepped statement takes no new bindings until it is reset; clearing them keeps one row's
    // values from reaching the next.
    void reset() {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }
    std::int64_t number(int column) { return sqlite3_column_int64(statement_, column); }
    // The bytes belong to SQLite and may go with the next step, hence the copy. NULL comes out as
    // an empty string.
    std::string text(int column) {
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
        return bytes ? std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)))
                     : std::string();
    }

private:
    sqlite3_stmt* statement_ = nullptr;
    int code_ = SQLITE_OK;
};

// Holds the connection while open_file works on it, so that each early return closes it. release()
// leaves null behind, on which closing does nothing.
struct Database {
    sqlite3* db = nullptr;
    ~Database() { sqlite3_close_v2(db); }
    sqlite3* release() { return std::exchange(db, nullptr); }
};

int execute(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

// Why a store could not be opened: it is no store of ours (set it aside), or it cannot be used now
// (switch the memory off).
enum class OpenFailure { Unreadable, Unusable };

// The low byte of an extended code is its primary code: 267 & 0xFF is 11, SQLITE_CORRUPT. Busy,
// full or I/O errors are not listed, so they do not get a store renamed aside.
bool unreadable_code(int code) {
    const int primary = code & 0xFF;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT || primary == SQLITE_FORMAT;
}

// The connection's message says more than the generic words but belongs to its latest call, so it
// is taken only while the codes still agree; after a ROLLBACK the generic words serve.
std::string words_of(sqlite3* db, int code) {
    std::string words = sqlite3_errstr(code);
    if (db && sqlite3_errcode(db) == code) words = sqlite3_errmsg(db);
    return words;
}

// One number the file answers, such as a pragma's.
std::optional<std::int64_t> number_of(sqlite3* db, const char* sql, int& code) {
    Statement read(db, sql);
    code = read.step();
    if (code != SQLITE_ROW) return std::nullopt;
    return read.number(0);
}

// Another program's database: tables of its own and no mark of ours. A store of version 1 was made
// before the mark and is known by its two tables. Read only: nothing is written into such a file.
std::optional<OpenFailure> foreign(sqlite3* db, std::int64_t version, platform::Fault& fault) {
    int code = SQLITE_OK;
    const std::optional<std::int64_t> mark = number_of(db, "PRAGMA application_id", code);
    const std::optional<std::int64_t> objects = number_of(db, "SELECT count(*) FROM sqlite_schema", code);
    const std::optional<std::int64_t> ours = number_of(
        db, "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name IN ('networks', 'devices')", code);
    if (!mark || !objects || !ours) {
        fault = {"PRAGMA application_id", 0, words_of(db, code)};
        return unreadable_code(code) ? OpenFailure::Unreadable : OpenFailure::Unusable;
    }
    const bool empty = version == 0 && *objects == 0 && *mark == 0;
    const bool marked = *mark == kApplicationId;
    const bool before_the_mark = version == 1 && *mark == 0 && *ours == 2;
    if (empty || marked || before_the_mark) return std::nullopt;
    fault = {"PRAGMA application_id", 0,
             "another program's database (application id " + std::to_string(*mark) + ", schema version " +
                 std::to_string(version) + ")"};
    return OpenFailure::Unreadable;
}

// Opens `path` (in a folder reached without a symbolic link at its end, `folder`), creating the file
// itself through the folder's descriptor and never through a link.
std::optional<OpenFailure> open_file(int folder, const std::string& path, Database& database, platform::Fault& fault) {
    // Made here with its mode, as SQLite would make it with the umask's; the WAL and its index
    // take the file's mode.
    const Descriptor file(::openat(folder, "devices.sqlite", O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (file.get() < 0) {
        fault = {"open " + path, errno};
        return OpenFailure::Unusable;
    }
    if (::fchmod(file.get(), 0600) != 0) {
        fault = {"fchmod " + path, errno};
        return OpenFailure::Unusable;
    }
    // `path` holds no symbolic link (it is the folder's own path, as the kernel has it): SQLite's
    // refusal of links then refuses only one put in the file's place.
    int code = sqlite3_open_v2(path.c_str(), &database.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
    const auto failed = [&](const char* call) {
        fault = {call, 0, words_of(database.db, code)};
        return unreadable_code(code) ? OpenFailure::Unreadable : OpenFailure::Unusable;
    };
    if (code != SQLITE_OK) return failed("sqlite3_open_v2");
    sqlite3_extended_result_codes(database.db, 1);
    sqlite3_busy_timeout(database.db, kBusyTimeoutMs);
    std::optional<std::int64_t> version = number_of(database.db, "PRAGMA user_version", code);
    if (!version) return failed("PRAGMA user_version");
    if (const std::optional<OpenFailure> other = foreign(database.db, *version, fault)) return other;
    if (*version > DeviceStore::kSchemaVersion) {
        fault = {"PRAGMA user_version", 0, "a newer program's schema (" + std::to_string(*version) + ")"};
        return OpenFailure::Unreadable;
    }
    {
        Statement check(database.db, "PRAGMA quick_check");
        code = check.step();
        if (code != SQLITE_ROW) return failed("PRAGMA quick_check");
        if (check.text(0) != "ok") {
            fault = {"PRAGMA quick_check", 0, check.text(0)};
            return OpenFailure::Unreadable;
        }
    }
    {
        Statement wal(database.db, "PRAGMA journal_mode=WAL");
        code = wal.step();
        if (code != SQLITE_ROW) return failed("PRAGMA journal_mode");
        if (wal.text(0) != "wal") {
            fault = {"PRAGMA journal_mode", 0, "the file stays in mode " + wal.text(0)};
            return OpenFailure::Unusable;
        }
    }
    if (*version == DeviceStore::kSchemaVersion) return std::nullopt;
    // Another window may be bringing the same file up to date: read the version again inside the
    // write transaction.
    if ((code = execute(database.db, "BEGIN IMMEDIATE")) != SQLITE_OK) return failed("BEGIN IMMEDIATE");
    version = number_of(database.db, "PRAGMA user_version", code);
    if (!version) {
        execute(database.db, "ROLLBACK");
        return failed("PRAGMA user_version");
    }
    for (std::int64_t step = *version; step < DeviceStore::kSchemaVersion; ++step)
        if ((code = execute(database.db, kMigrations[step])) != SQLITE_OK) {
            execute(database.db, "ROLLBACK");
            return failed("migration");
        }
    const std::string set_version = "PRAGMA user_version=" + std::to_string(DeviceStore::kSchemaVersion) +
                                    "; PRAGMA application_id=" + std::to_string(kApplicationId);
    if ((code = execute(database.db, set_version.c_str())) != SQLITE_OK ||
        (code = execute(database.db, "COMMIT")) != SQLITE_OK) {
        execute(database.db, "ROLLBACK");
        return failed("COMMIT");
    }
    return std::nullopt;
}

std::string local_stamp(std::time_t when) {
    std::tm parts{};
    localtime_r(&when, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%S", &parts);
    return text;
}

// The file and its WAL and index, renamed aside under one suffix; the name the file took.
std::string set_aside(const std::string& path) {
    std::string suffix = ".corrupt-" + local_stamp(std::time(nullptr));
    // A taken name gets -2, then -3 and so on, because rename would replace a file set aside
    // within the same second.
    for (int n = 2; ::access((path + suffix).c_str(), F_OK) == 0; ++n)
        suffix = ".corrupt-" + local_stamp(std::time(nullptr)) + "-" + std::to_string(n);
    if (::rename(path.c_str(), (path + suffix).c_str()) != 0) return std::string();
    // SQLite finds a WAL by the database's name, so each companion takes the new name plus its own
    // ending: the old file keeps its log and the fresh one does not meet it. Either may be
    // missing, so the results are not checked.
    for (const char* companion : {"-wal", "-shm"})
        ::rename((path + companion).c_str(), (path + suffix + companion).c_str());
    return path + suffix;
}

// The folders above it made 0700 when missing (reached as the user's layout has them, links and
// all); the folder itself made 0700 and opened without following a link in its place, refused when
// it is another user's, made 0700 when it is ours and open to others. Its descriptor, or -1.
int open_folder(const std::string& folder, platform::Fault& fault) {
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            fault = {"mkdir " + part, errno};
            return -1;
        }
        if (slash == std::string::npos) break;
    }
    Descriptor opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (opened.get() < 0) {
        const int error = errno;
        struct stat status {};
        const bool link = ::lstat(folder.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
        fault = link ? platform::Fault{"open " + folder, 0, "a symbolic link, not followed"}
                     : platform::Fault{"open " + folder, error};
        return -1;
    }
    struct stat status {};
    if (::fstat(opened.get(), &status) != 0) {
        fault = {"fstat " + folder, errno};
        return -1;
    }
    if (status.st_uid != ::geteuid()) {
        fault = {"fstat " + folder, 0, "owned by another user (uid " + std::to_string(status.st_uid) + ")"};
        return -1;
    }
    if ((status.st_mode & 077) != 0 && ::fchmod(opened.get(), 0700) != 0) {
        fault = {"fchmod " + folder, errno};
        return -1;
    }
    return opened.release();
}

// The folder's own path, as the kernel has it for its descriptor: no symbolic link in it.
std::string path_of(int folder, platform::Fault& fault) {
    char path[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(folder);
    const ssize_t length = ::readlink(link.c_str(), path, sizeof path);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path) {
        fault =
            length < 0 ? platform::Fault{"readlink " + link, errno} : platform::Fault{"readlink " + link, 0, "no path"};
        return {};
    }
    return std::string(path, static_cast<std::size_t>(length));
}

}  // namespace

std::unique_ptr<DeviceStore> DeviceStore::Open(const std::string& folder, std::string* aside, platform::Fault* fault) {
    platform::Fault why;
    const Descriptor opened(open_folder(folder, why));
    const std::string own_path = opened.get() < 0 ? std::string() : path_of(opened.get(), why);
    if (own_path.empty()) {
        if (fault) *fault = why;
        return nullptr;
    }
    const std::string path = own_path + "/devices.sqlite";
    for (int attempt = 0; attempt < 2; ++attempt) {
        Database database;
        const std::optional<OpenFailure> failure = open_file(opened.get(), path, database, why);
        if (!failure) return std::unique_ptr<DeviceStore>(new DeviceStore(database.release()));
        if (*failure == OpenFailure::Unusable || attempt == 1) break;
        sqlite3_close_v2(database.release());
        const std::string moved = set_aside(path);
        if (moved.empty()) {
            why = {"rename " + path, errno};
            break;
        }
        if (aside) *aside = moved;
        if (fault) *fault = why;  // why it was set aside, should the fresh store open
    }
    if (fault) *fault = why;
    return nullptr;
}

DeviceStore::~DeviceStore() { sqlite3_close_v2(db_); }

std::string DeviceStore::DefaultFolder() {
    // Only an absolute XDG_DATA_HOME counts; a relative one is to be ignored.
    const char* data_home = std::getenv("XDG_DATA_HOME");
    if (data_home && data_home[0] == '/') return std::string(data_home) + "/ostrevalen";
    const char* home = std::getenv("HOME");
    // An unset or relative HOME falls through to the user database, asked for the effective user,
    // the same one whose ownership make_folder checks.
    std::string base = home && home[0] == '/' ? home : "";
    if (base.empty()) {
        if (const passwd* entry = ::getpwuid(::geteuid()); entry && entry->pw_dir) base = entry->pw_dir;
    }
    return base + "/.local/share/ostrevalen";
}

StoreOutcome DeviceStore::outcome_of(int code, const char* call) {
    const int primary = code & 0xFF;
    if (primary == SQLITE_OK || primary == SQLITE_DONE || primary == SQLITE_ROW) return StoreOutcome::Done;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) return StoreOutcome::Busy;
    fault_ = {call, 0, words_of(db_, code)};
    return StoreOutcome::Off;
}

// Inserting first and selecting after gives the id whether or not the row was there; on a conflict
// the old row stays and keeps its first_swept. Record and SetNote call it inside their write
// transaction.
std::optional<std::int64_t> DeviceStore::network_id(const NetworkKey& network, std::int64_t created_at) {
    Statement add(db_,
                  "INSERT INTO networks(prefix, gateway_mac, first_swept) VALUES(?1, ?2, ?3)"
                  " ON CONFLICT(prefix, gateway_mac) DO NOTHING");
    if (add.bind(1, network.prefix).bind(2, network.gateway_mac).bind(3, created_at).step() != SQLITE_DONE)
        return std::nullopt;
    Statement find(db_, "SELECT id FROM networks WHERE prefix = ?1 AND gateway_mac = ?2");
    if (find.bind(1, network.prefix).bind(2, network.gateway_mac).step() != SQLITE_ROW) return std::nullopt;
    return find.number(0);
}

std::optional<NetworkDevices> DeviceStore::Read(const NetworkKey& network) {
    NetworkDevices result;
    Statement find(db_, "SELECT id, last_swept FROM networks WHERE prefix = ?1 AND gateway_mac = ?2");
    const int found = find.bind(1, network.prefix).bind(2, network.gateway_mac).step();
    if (found == SQLITE_DONE) return result;
    if (found != SQLITE_ROW) {
        if (outcome_of(found, "SELECT networks") == StoreOutcome::Done)
            fault_ = {"SELECT networks", 0, "neither a row nor the end"};
        return std::nullopt;
    }
    result.known = true;
    Statement devices(db_,
                      "SELECT mac, first_seen, last_seen, last_ip, last_name, name_source, note,"
                      " answered_sweep = ?2 AND ?2 != 0, services FROM devices WHERE network = ?1");
    devices.bind(1, find.number(0)).bind(2, find.number(1));
    int code;
    while ((code = devices.step()) == SQLITE_ROW)
        result.devices[devices.text(0)] = {devices.number(1),      devices.number(2), devices.text(3),
                                           devices.text(4),        devices.text(5),   devices.text(6),
                                           devices.number(7) != 0, devices.text(8)};
    if (code != SQLITE_DONE) {
        outcome_of(code, "SELECT devices");
        return std::nullopt;
    }
    return result;
}

namespace {

// Runs `body` inside one write transaction: committed when it gives SQLITE_OK, else rolled back.
template <typename Body>
int in_transaction(sqlite3* db, Body body) {
    // IMMEDIATE takes the write lock at once, so the wait for another window comes here, before
    // the body has done any work. If it fails, there is no transaction to roll back.
    int code = execute(db, "BEGIN IMMEDIATE");
    if (code != SQLITE_OK) return code;
    code = body();
    if (code == SQLITE_OK) code = execute(db, "COMMIT");
    if (code != SQLITE_OK) execute(db, "ROLLBACK");
    return code;
}

// A finished step gives SQLITE_DONE or SQLITE_ROW, which in_transaction would otherwise take for a
// failure and roll back.
int done_as_ok(int code) { return code == SQLITE_DONE || code == SQLITE_ROW ? SQLITE_OK : code; }

}  // namespace

StoreOutcome DeviceStore::Record(const NetworkKey& network, std::int64_t swept_at, const std::vector<Sighting>& batch) {
    const int code = in_transaction(db_, [&] {
        const std::optional<std::int64_t> id = network_id(network, swept_at);
        if (!id) return sqlite3_errcode(db_) == SQLITE_OK ? SQLITE_ERROR : sqlite3_extended_errcode(db_);
        Statement swept(db_, "UPDATE networks SET last_swept = max(last_swept, ?2) WHERE id = ?1");
        if (const int step = swept.bind(1, *id).bind(2, swept_at).step(); step != SQLITE_DONE) return step;
        Statement add(db_,
                      "INSERT INTO devices(network, mac, first_seen, last_seen, last_ip, last_name, name_source,"
                      " answered_sweep, services) VALUES(?1, ?2, ?3, ?3, ?4, ?5, ?6, ?7, ?8) ON CONFLICT(network, mac)"
                      " DO UPDATE SET answered_sweep = max(answered_sweep, excluded.answered_sweep),"
                      " first_seen = min(first_seen, excluded.first_seen),"
                      " last_ip = iif(excluded.last_seen >= last_seen, excluded.last_ip, last_ip),"
                      " last_name = iif(excluded.last_seen >= last_seen AND excluded.last_name != '',"
                      "   excluded.last_name, last_name),"
                      " name_source = iif(excluded.last_seen >= last_seen AND excluded.last_name != '',"
                      "   excluded.name_source, name_source),"
                      " services = iif(excluded.last_seen >= last_seen AND excluded.services != '',"
                      "   excluded.services, services),"
                      " last_seen = max(last_seen, excluded.last_seen)");
        if (add.prepared() != SQLITE_OK) return add.prepared();
        for (const Sighting& device : batch) {
            add.bind(1, *id).bind(2, device.mac).bind(3, device.seen).bind(4, device.ip).bind(5, device.name);
            add.bind(6, device.name_source).bind(7, swept_at).bind(8, device.services);
            const int step = add.step();
            if (step != SQLITE_DONE) return step;
            add.reset();
        }
        Statement bound(db_,
                        "DELETE FROM devices WHERE network = ?1 AND mac IN (SELECT mac FROM devices WHERE"
                        " network = ?1 ORDER BY last_seen, first_seen, mac LIMIT max(0, (SELECT count(*) FROM"
                        " devices WHERE network = ?1) - ?2))");
        return done_as_ok(bound.bind(1, *id).bind(2, kMostDevicesPerNetwork).step());
    });
    return outcome_of(code, "record the sweep");
}

// A device already kept has only its note changed; the address, name and time in `device` serve
// when its row is new, and the time also dates a network made here.
StoreOutcome DeviceStore::SetNote(const NetworkKey& network, const Sighting& device, const std::string& note) {
    const int code = in_transaction(db_, [&] {
        const std::optional<std::int64_t> id = network_id(network, device.seen);
        if (!id) return sqlite3_errcode(db_) == SQLITE_OK ? SQLITE_ERROR : sqlite3_extended_errcode(db_);
        Statement set(
            db_,
            "INSERT INTO devices(network, mac, first_seen, last_seen, last_ip, last_name, name_source, note)"
            " VALUES(?1, ?2, ?3, ?3, ?4, ?5, ?6, ?7) ON CONFLICT(network, mac) DO UPDATE SET note = excluded.note");
        set.bind(1, *id).bind(2, device.mac).bind(3, device.seen).bind(4, device.ip).bind(5, device.name);
        return done_as_ok(set.bind(6, device.name_source).bind(7, note).step());
    });
    return outcome_of(code, "keep the note");
}

// An unknown network makes the subquery NULL, which equals nothing, so no row goes and the outcome
// is still Done. The network's own row stays.
StoreOutcome DeviceStore::Forget(const NetworkKey& network, const std::string& mac) {
    const int code = in_transaction(db_, [&] {
        Statement forget(db_,
                         "DELETE FROM devices WHERE mac = ?2 AND network = (SELECT id FROM networks WHERE"
                         " prefix = ?1 AND gateway_mac = ?3)");
        return done_as_ok(forget.bind(1, network.prefix).bind(2, mac).bind(3, network.gateway_mac).step());
    });
    return outcome_of(code, "forget the device");
}

std::string NoteAsKept(const std::string& typed) {
    std::u32string characters;
    for (std::size_t i = 0; i < typed.size();) {
        const platform::utf8::Character read = platform::utf8::Read(typed, i);
        i += read.valid ? read.size : 1;
        if (!read.valid) continue;
        // A line break or a tab of a pasted text parts words as it did there (CR LF is one break).
        const bool breaks = read.code_point == U'\t' || read.code_point == U'\n' || read.code_point == U'\r' ||
                            read.code_point == 0x2028 || read.code_point == 0x2029;
        if (breaks && !(read.code_point == U'\n' && i >= 2 && typed[i - 2] == '\r')) characters += U' ';
        else if (!platform::utf8::Hidden(read.code_point)) characters += read.code_point;
    }
    const auto blank = [](char32_t c) { return c == U' ' || c == 0x3000 || c == 0xA0; };
    while (!characters.empty() && blank(characters.back())) characters.pop_back();
    std::size_t start = 0;
    while (start < characters.size() && blank(characters[start])) ++start;
    characters = characters.substr(start, std::size_t{kMostNoteCharacters});
    while (!characters.empty() && blank(characters.back())) characters.pop_back();
    std::string kept;
    for (const char32_t c : characters) platform::utf8::Append(kept, c);
    return kept;
}
