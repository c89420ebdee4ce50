// Reverse lookup through the sockets library's resolver.
#include "net/lookup.h"

#include <cstring>

#include "platform/sockets/winsock.h"

// Looks up the host name of a dotted address, copying it out before WSACleanup ends the library
// that owns it; strncpy stops at 255 bytes, so the zeroed buffer stays terminated.
Text 取机器名称(const Text& address) {
    char buffer[256] = {};
    const std::uint32_t ip = winsock::inet_addr(address.empty() ? nullptr : address.c_str());
    if (ip == platform::kInaddrNone) return buffer;
    winsock::WSADATA data;
    if (winsock::WSAStartup(0x0101, &data) != 0) return buffer;
    const winsock::HOSTENT* host = winsock::gethostbyaddr(reinterpret_cast<const char*>(&ip), 4, winsock::kAF_INET);
    if (host && host->h_name) std::strncpy(buffer, host->h_name, sizeof buffer - 1);
    winsock::WSACleanup();
    return buffer;
}
