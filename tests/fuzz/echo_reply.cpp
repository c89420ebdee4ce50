// The echo reader over any message, as a ping socket and as a raw socket deliver it: never reads
// past it; a header written with its checksum sums to zero.
#include <cstdint>
#include <cstdlib>

#include "platform/net/wire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using platform::net::EchoSocket;
    for (EchoSocket socket : {EchoSocket::Ping, EchoSocket::Raw}) {
        const auto header = platform::net::ReadEchoMessage(data, size, socket);
        if (!header) continue;
        std::uint8_t written[platform::net::EchoHeader::kWireSize];
        header->write(written);
        if (platform::net::InternetChecksum(written, sizeof written) != 0) std::abort();
    }
    return 0;
}
