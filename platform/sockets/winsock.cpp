// Windows Sockets stand-in over the C library's resolver.
#include "platform/sockets/winsock.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/exports.h"
#include "platform/text/gbk.h"
#include "platform/text/utf8.h"
#include "platform/probes/early_probes.h"

namespace winsock {
namespace {

// Parses and prints IPv4 addresses, counts library start-ups and looks hosts up by name and by
// address. Both lookups refuse to run while the start-up count is zero, then fill the calling
// thread's one HostRecord, whose HOSTENT points into that record's own strings and vectors. The
// record also keeps the Unicode form of the name, which UnicodeHostName later matches against a
// text taken from it. The count is shared by all threads, while the last error and the record
// belong to one thread each.
std::atomic<int> g_startups{0};
thread_local int t_last_error = 0;

// One part of an address: decimal, octal or hexadecimal. Advances `p`; false on no digits or overflow.
bool parse_part(const char*& p, std::uint64_t& value) {
    int base = 10;
    // The "0x" is skipped and needs a digit after it, but a plain leading 0 stays and is read as
    // the first octal digit, so "0" alone is valid. "010" gives 8 and "0x10" gives 16.
    if (*p == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    } else if (*p == '0') {
        base = 8;
    }
    const char* start = p;
    value = 0;
    for (;; ++p) {
        int digit;
        const unsigned char c = static_cast<unsigned char>(*p);
        if (std::isdigit(c)) digit = c - '0';
        else if (base == 16 && std::isxdigit(c)) digit = std::tolower(c) - 'a' + 10;
        else break;
        // An 8 or 9 in an octal part refuses the whole address instead of ending the part.
        if (digit >= base) return false;
        value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
        // Tested after each digit, so the value is at most 0xFFFFFFFF before the next
        // multiplication and the 64-bit sum cannot wrap.
        if (value > 0xFFFFFFFFull) return false;
    }
    return p != start || base == 8;
}

// The entry holds raw pointers into the other members, so a copied or moved record would carry an
// entry that still points into the old one. Users take it by reference from host_record.
struct HostRecord {
    HOSTENT entry;
    AnsiName name;  // h_name points into its ANSI form
    std::vector<std::uint32_t> addresses;
    std::vector<char*> address_pointers;
    char* no_aliases[1] = {nullptr};
};

HostRecord& host_record() {
    thread_local HostRecord record;
    return record;
}

}  // namespace

std::uint32_t inet_addr(const char* text) {
    if (!text || !*text) return platform::kInaddrNone;
    std::uint64_t parts[4];
    int count = 0;
    const char* p = text;
    for (;;) {
        // The count is tested first, so a fifth part is refused before anything is written past
        // the array. A trailing dot fails here too, as no digit follows it.
        if (count == 4 || !parse_part(p, parts[count])) return platform::kInaddrNone;
        ++count;
        if (*p == '.') {
            ++p;
            continue;
        }
        if (*p != '\0' && !std::isspace(static_cast<unsigned char>(*p))) return platform::kInaddrNone;
        break;
    }
    std::uint64_t host = 0;
    switch (count) {
        case 1: host = parts[0]; break;
        case 2:
            if (parts[0] > 0xFF || parts[1] > 0xFFFFFF) return platform::kInaddrNone;
            host = parts[0] << 24 | parts[1];
            break;
        case 3:
            if (parts[0] > 0xFF || parts[1] > 0xFF || parts[2] > 0xFFFF) return platform::kInaddrNone;
            host = parts[0] << 24 | parts[1] << 16 | parts[2];
            break;
        default:
            for (int i = 0; i < 4; ++i)
                if (parts[i] > 0xFF) return platform::kInaddrNone;
            host = parts[0] << 24 | parts[1] << 16 | parts[2] << 8 | parts[3];
    }
    return htonl(static_cast<std::uint32_t>(host));
}

char* inet_ntoa(std::uint32_t address) {
    thread_local char buffer[16];
    const auto* b = reinterpret_cast<const unsigned char*>(&address);
    std::snprintf(buffer, sizeof buffer, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return buffer;
}

}  // namespace winsock

// The start-up count's own functions, under plain C names: the test programs' seams stand before
// WSAStartup and WSACleanup and hand on to these, found by name, not by a compiler's mangling.
extern "C" int ostrevalen_winsock_startup(winsock::WORD version, winsock::WSADATA* data) {
    using namespace winsock;
    // The low byte is the major version. A refusal is the return value itself; it leaves both the
    // count and the last error alone.
    if ((version & 0xFF) < 1) return WSAVERNOTSUPPORTED;
    if (data) *data = WSADATA{version, 0x0202};
    g_startups.fetch_add(1);
    return 0;
}

extern "C" int ostrevalen_winsock_cleanup() {
    using namespace winsock;
    int count = g_startups.load();
    // A failed exchange reloads the count, so the loop tries again with the fresh value and never
    // takes it below zero. After success the variable still holds the value before the decrement:
    // 1 means this call brought the count to 0.
    while (count > 0 && !g_startups.compare_exchange_weak(count, count - 1)) {
    }
    if (count > 0) return 0;
    t_last_error = WSANOTINITIALISED;
    return -1;
}

namespace winsock {

int WSAStartup(WORD version, WSADATA* data) { return ostrevalen_winsock_startup(version, data); }

int WSACleanup() { return ostrevalen_winsock_cleanup(); }

int WSAGetLastError() { return t_last_error; }

HOSTENT* gethostbyname(const char* name) {
    if (g_startups.load() == 0) {
        t_last_error = WSANOTINITIALISED;
        return nullptr;
    }
    if (!name) return nullptr;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Naming one socket type keeps the resolver from listing each address once per type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(platform::GbkToUtf8(name).c_str(), nullptr, &hints, &found) != 0 || !found) return nullptr;
    HostRecord& record = host_record();
    record.name = AnsiName{found->ai_canonname ? ToAnsiName(found->ai_canonname).ansi : name, {}};
    record.addresses.clear();
    for (addrinfo* a = found; a; a = a->ai_next)
        record.addresses.push_back(reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr.s_addr);
    freeaddrinfo(found);
    record.address_pointers.clear();
    // Pointers are taken only once the address vector is complete, because its growth would move
    // the elements. A null pointer ends the list, as callers expect.
    for (auto& address : record.addresses) record.address_pointers.push_back(reinterpret_cast<char*>(&address));
    record.address_pointers.push_back(nullptr);
    record.entry = HOSTENT{record.name.ansi.data(), record.no_aliases, kAF_INET, 4, record.address_pointers.data()};
    return &record.entry;
}

HOSTENT* gethostbyaddr(const char* address, int length, int family) {
    if (g_startups.load() == 0) {
        t_last_error = WSANOTINITIALISED;
        return nullptr;
    }
    if (!address || length != 4 || family != kAF_INET) return nullptr;
    std::uint32_t ip = 0;
    std::memcpy(&ip, address, 4);
    // A host that has just answered ARP has its lookup done already: its worker waited for it.
    const std::optional<std::string> name = platform::early::Name(platform::net::Ipv4::FromNetworkOrder(ip));
    HostRecord& record = host_record();
    if (!name) {
        record.name = AnsiName{};
        return nullptr;
    }
    record.name = ToAnsiName(*name);
    record.addresses.assign(1, ip);
    record.address_pointers = {reinterpret_cast<char*>(record.addresses.data()), nullptr};
    record.entry = HOSTENT{record.name.ansi.data(), record.no_aliases, kAF_INET, 4, record.address_pointers.data()};
    return &record.entry;
}

AnsiName ToAnsiName(std::string_view utf8) {
    AnsiName name{platform::Utf8ToGbk(utf8), {}};
    // The round trip shows whether anything was lost: if the GBK text does not turn back into the
    // same UTF-8, the original is kept.
    if (platform::GbkToUtf8(name.ansi) != utf8) name.unicode = std::string(utf8);
    return name;
}

std::optional<std::string> UnicodeFormOf(const AnsiName& name, std::string_view ansi) {
    if (name.unicode.empty() || ansi.empty() || !std::string_view(name.ansi).starts_with(ansi)) return std::nullopt;
    if (ansi.size() == name.ansi.size()) return name.unicode;
    std::string unicode;
    std::size_t taken = 0;  // bytes of `ansi` that the characters so far stand for
    for (std::size_t at = 0; at < name.unicode.size();) {
        const std::size_t size = platform::utf8::Read(name.unicode, at).size;
        const std::string_view character = std::string_view(name.unicode).substr(at, size);
        const std::size_t bytes = platform::Utf8ToGbk(character).size();
        if (taken + bytes > ansi.size()) break;
        taken += bytes;
        unicode.append(character);
        at += size;
    }
    // A cut inside a double-byte character shows as such a cut shows anywhere in the window.
    return unicode + platform::GbkToUtf8(ansi.substr(taken));
}

std::optional<std::string> UnicodeHostName(std::string_view ansi) { return UnicodeFormOf(host_record().name, ansi); }

}  // namespace winsock

// The table is static, so the returned pointer stays valid; the null pair marks its end.
OSTREVALEN_EXPORT_TABLE {
    static const platform::ExportEntry table[] = {
        {"inet_addr", reinterpret_cast<void*>(&winsock::inet_addr)},
        {"inet_ntoa", reinterpret_cast<void*>(&winsock::inet_ntoa)},
        {"WSAStartup", reinterpret_cast<void*>(&winsock::WSAStartup)},
        {"WSACleanup", reinterpret_cast<void*>(&winsock::WSACleanup)},
        {"gethostbyname", reinterpret_cast<void*>(&winsock::gethostbyname)},
        {"gethostbyaddr", reinterpret_cast<void*>(&winsock::gethostbyaddr)},
        {nullptr, nullptr},
    };
    return table;
}
