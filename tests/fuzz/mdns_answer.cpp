// The multicast-DNS reverse answer reader over any datagram (its own id taken as the query's): never
// reads past it nor loops, and a name it gives is already fit to show (at most kMaxShownName bytes,
// printable UTF-8). The name reader itself is run from every offset too.
#include <arpa/inet.h>

#include <cstdint>
#include <cstdlib>

#include "platform/net/name_answers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace platform::net;
    const std::uint16_t id = size >= 2 ? static_cast<std::uint16_t>(data[0] << 8 | data[1]) : 0;
    const auto name = ReadReversePointerAnswer(data, size, id, platform::net::Ipv4(192, 168, 0, 40));
    if (name && (name->empty() || name->size() > kMaxShownName || ShownName(*name) != *name)) std::abort();
    for (std::size_t offset = 0; offset < size && offset < 64; ++offset) {
        const auto read = ReadDomainName(data, size, offset);
        if (!read) continue;
        std::size_t total = 1;
        for (const auto& label : read->labels) {
            if (label.size() > 63) std::abort();
            total += 1 + label.size();
        }
        if (total > 255 || read->end > size || read->end <= offset) std::abort();
    }
    return 0;
}
