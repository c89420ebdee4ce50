// The node-status reader over any datagram (its own id taken as the query's, so that every input
// reaches the records): never reads past it, and a name it gives is already fit to show (its 15
// bytes of code page 936 in UTF-8, at most three bytes each), with no trailing blank.
#include <cstdint>
#include <cstdlib>

#include "platform/net/name_answers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::uint16_t id = size >= 2 ? static_cast<std::uint16_t>(data[0] << 8 | data[1]) : 0;
    const auto name = platform::net::ReadNodeStatusAnswer(data, size, id);
    if (!name) return 0;
    if (name->empty() || name->size() > 3 * 15 || name->back() == ' ') std::abort();
    if (platform::net::ShownName(*name) != *name) std::abort();
    return 0;
}
