// The echo probe: the sockets start-up and the ICMP library are kept for the whole run; the three
// ICMP functions are looked up anew and a handle opened and closed for every echo.
#include "net/echo.h"

#include <cstring>

#include "platform/modules/icmp.h"
#include "platform/sockets/winsock.h"
#include "runtime/program_end.h"

回显状态 回显_状态;

namespace {

void release_echo_state() {
    if (回显_状态.ICMP模块) platform::FreeLibrary(回显_状态.ICMP模块);
    if (回显_状态.套接字已启动 == 1) winsock::WSACleanup();
    回显_状态 = {};
}

}  // namespace

std::int32_t 取回显时间(const Text& host, std::int32_t timeout_ms) {
    if (回显_状态.套接字已启动 == 0) {
        winsock::WSADATA data;
        回显_状态.套接字已启动 = winsock::WSAStartup(0x0101, &data) == 0 ? 1 : 0;
        回显_状态.ICMP模块 = 回显_状态.套接字已启动 ? platform::LoadLibraryA("icmp.dll") : nullptr;
        if (回显_状态.套接字已启动) 运行时_登记资源(release_echo_state);
        if (回显_状态.套接字已启动 == 0) return -1;
    }
    if (!回显_状态.ICMP模块) return -1;

    auto* create = reinterpret_cast<platform::IcmpCreateFileFunction*>(
        platform::GetProcAddress(回显_状态.ICMP模块, "IcmpCreateFile"));
    auto* send =
        reinterpret_cast<platform::IcmpSendEchoFunction*>(platform::GetProcAddress(回显_状态.ICMP模块, "IcmpSendEcho"));
    auto* close = reinterpret_cast<platform::IcmpCloseHandleFunction*>(
        platform::GetProcAddress(回显_状态.ICMP模块, "IcmpCloseHandle"));
    if (!create || !send || !close) return -1;

    std::uint32_t destination = winsock::inet_addr(host.empty() ? nullptr : host.c_str());
    if (destination == platform::kInaddrNone) {
        const winsock::HOSTENT* found = winsock::gethostbyname(host.c_str());
        if (!found || !found->h_addr_list || !found->h_addr_list[0]) return -1;
        std::memcpy(&destination, found->h_addr_list[0], 4);
    }

    const platform::HANDLE handle = create();
    // Room for one reply to an echo without data.
    alignas(platform::ICMP_ECHO_REPLY) unsigned char reply[sizeof(platform::ICMP_ECHO_REPLY) + 8] = {};
    auto* first = reinterpret_cast<platform::ICMP_ECHO_REPLY*>(reply);
    first->RoundTripTime = static_cast<platform::ULONG>(-1);
    const platform::DWORD replies =
        send(handle, destination, nullptr, 0, nullptr, reply, sizeof reply, static_cast<platform::DWORD>(timeout_ms));
    close(handle);
    if (replies == 0) return -1;
    return static_cast<std::int32_t>(first->RoundTripTime);
}
