// The node-status reader over any datagram (its own id taken as the query's, so that every input
// reaches the records): never reads past it, and a name it gives is printable ASCII of at most 15
// bytes with no trailing blank.
#include <cstdint>
#include <cstdlib>

#include "platform/net/name_answers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::uint16_t id = size >= 2 ? static_cast<std::uint16_t>(data[0] << 8 | data[1]) : 0;
    const auto name = platform::net::ReadNodeStatusAnswer(data, size, id);
    if (!name) return 0;
    if (name->empty() || name->size() > 15 || name->back() == ' ') std::abort();
    for (unsigned char c : *name)
        if (c < 0x20 || c > 0x7E) std::abort();
    return 0;
}
