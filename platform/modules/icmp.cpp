// ICMP helper stand-in: one echo request without data, timed. The echo to a host that has just
// answered ARP went out already, as the answer came in, and its worker waited for its outcome (see
// early_probes.h): the call takes that outcome. Any other echo is sent now and waited for
// (echo_exchange.h says on which socket and to which hosts).
#include <chrono>
#include <optional>

#include "platform/probes/early_probes.h"
#include "platform/exports.h"
#include "platform/modules/icmp.h"

namespace {

struct IcmpHandle {
    std::uint16_t identifier;
};

platform::HANDLE IcmpCreateFile() { return new IcmpHandle{platform::echo::NextIdentifier()}; }

platform::BOOL IcmpCloseHandle(platform::HANDLE handle) {
    delete static_cast<IcmpHandle*>(handle);
    return handle != nullptr;
}

platform::DWORD IcmpSendEcho(platform::HANDLE handle, platform::IPAddr destination, void*, std::uint16_t,
                             platform::IP_OPTION_INFORMATION*, void* reply_buffer, platform::DWORD reply_size,
                             platform::DWORD timeout_ms) {
    if (!handle || !reply_buffer || reply_size < sizeof(platform::ICMP_ECHO_REPLY) + 8) return 0;
    const std::optional<platform::echo::Reply> reply =
        platform::early::Echo(platform::net::Ipv4::FromNetworkOrder(destination),
                              static_cast<IcmpHandle*>(handle)->identifier, std::chrono::milliseconds(timeout_ms));
    if (!reply) return 0;
    auto* record = static_cast<platform::ICMP_ECHO_REPLY*>(reply_buffer);
    *record = platform::ICMP_ECHO_REPLY{};
    record->Address = reply->from.NetworkOrder();
    record->Status = 0;
    record->RoundTripTime = static_cast<platform::ULONG>(reply->round_trip.count());
    record->Data = static_cast<std::uint8_t*>(reply_buffer) + sizeof(platform::ICMP_ECHO_REPLY);
    return 1;
}

}  // namespace

OSTREVALEN_EXPORT_TABLE {
    static const platform::ExportEntry table[] = {
        {"IcmpCreateFile", reinterpret_cast<void*>(&IcmpCreateFile)},
        {"IcmpSendEcho", reinterpret_cast<void*>(&IcmpSendEcho)},
        {"IcmpCloseHandle", reinterpret_cast<void*>(&IcmpCloseHandle)},
        {nullptr, nullptr},
    };
    return table;
}
