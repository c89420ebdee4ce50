// The ICMP helper stand-in: one echo request, timed, as the echo probe calls it by name.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace platform {

struct IP_OPTION_INFORMATION {
    std::uint8_t Ttl = 0;
    std::uint8_t Tos = 0;
    std::uint8_t Flags = 0;
    std::uint8_t OptionsSize = 0;
    std::uint8_t* OptionsData = nullptr;
};

// One reply, as IcmpSendEcho writes it into the caller's buffer.
struct ICMP_ECHO_REPLY {
    IPAddr Address = 0;       // the replying host, network byte order
    ULONG Status = 0;         // 0: success
    ULONG RoundTripTime = 0;  // milliseconds, floored
    std::uint16_t DataSize = 0;
    std::uint16_t Reserved = 0;
    void* Data = nullptr;
    IP_OPTION_INFORMATION Options;
};

using IcmpCreateFileFunction = HANDLE();
// Sends one echo request to `destination` and waits up to `timeout_ms` for its reply. Returns the
// number of replies written into `reply_buffer` (1), or 0 on timeout or error.
using IcmpSendEchoFunction = DWORD(HANDLE handle, IPAddr destination, void* request_data, std::uint16_t request_size,
                                   IP_OPTION_INFORMATION* options, void* reply_buffer, DWORD reply_size,
                                   DWORD timeout_ms);
using IcmpCloseHandleFunction = BOOL(HANDLE handle);

}  // namespace platform
