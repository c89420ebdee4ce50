// The sockets stand-in: Windows' address parsing and formatting, the library's start-up count, and
// host lookups over the system resolver. The same library is linked into the program (for the calls
// it makes directly) and opened by name (for the calls bound by name), so both reach one state.
//
// Names cross here between the resolver's UTF-8 and the program's GBK texts, as the ANSI API turns
// the system's names into the ANSI code page. A character that GBK lacks comes out as '?', as there;
// such a name's Unicode form is kept beside it, so that the window system can still show the name
// whole where the program sets that text into a cell (UnicodeHostName).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/types.h"

namespace winsock {

using WORD = std::uint16_t;

struct WSADATA {
    WORD version = 0;
    WORD high_version = 0;
};

// The record gethostbyname and gethostbyaddr fill, one per thread, valid until that thread's next
// lookup.
struct HOSTENT {
    char* h_name = nullptr;
    char** h_aliases = nullptr;
    short h_addrtype = 0;
    short h_length = 0;
    char** h_addr_list = nullptr;
};

inline constexpr int WSASYSNOTREADY = 10091;
inline constexpr int WSAVERNOTSUPPORTED = 10092;
inline constexpr int WSANOTINITIALISED = 10093;
inline constexpr int kAF_INET = 2;

// Windows' inet_addr: "a", "a.b", "a.b.c" and "a.b.c.d" forms, each part decimal, octal (leading 0)
// or hexadecimal (0x). A leading blank is refused; white space after the address ends it and
// whatever follows is ignored. Null, "" and anything malformed give INADDR_NONE.
std::uint32_t inet_addr(const char* text);
// The dotted form in a per-thread buffer, valid until the thread's next call.
char* inet_ntoa(std::uint32_t address);

int WSAStartup(WORD version, WSADATA* data);
int WSACleanup();
int WSAGetLastError();

// Need a started library; null when there is none or nothing is found.
HOSTENT* gethostbyname(const char* name);
HOSTENT* gethostbyaddr(const char* address, int length, int family);

// A name of the resolver (UTF-8) as the ANSI API hands it over: in GBK, a character that GBK lacks
// (and a byte that is no UTF-8) as '?'; and, for a name that lost something so, its Unicode form.
struct AnsiName {
    std::string ansi;     // GBK
    std::string unicode;  // UTF-8; empty when `ansi` holds the whole name
};
AnsiName ToAnsiName(std::string_view utf8);

// The Unicode form (UTF-8) that the text `ansi` stands for: the whole of `name`'s when `ansi` is its
// ANSI form, the characters that fit when `ansi` is a beginning of it (the reverse lookup keeps at
// most 255 bytes). No value: `ansi` is no such text, or the ANSI form lost nothing.
std::optional<std::string> UnicodeFormOf(const AnsiName& name, std::string_view ansi);

// The same for the name that this thread's last gethostbyaddr handed out, until its next lookup: the
// window system asks it for the texts the program sets into cells. Beyond the Windows API.
std::optional<std::string> UnicodeHostName(std::string_view ansi);

// C-linkage signatures of the functions as the bound-function table calls them.
using InetAddrFunction = std::uint32_t(const char*);
using InetNtoaFunction = char*(std::uint32_t);

}  // namespace winsock
