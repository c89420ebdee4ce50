// The raw-socket helper's request reader over any message: never reads past it, accepts only a
// whole request of this version, and what it accepts writes back to the same bytes (nothing in a
// request goes unchecked). The window's reader of the helper's outcomes, the same way.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/net/helper_protocol.h"

using namespace platform::net::helper;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Decoded decoded = ReadRequest(data, size);
    if (decoded.request) {
        if (size != Request::kWireSize || decoded.request->id != decoded.id) std::abort();
        if (decoded.request->kind == Kind::Echo && decoded.request->wait_ms > kLongestEchoWaitMs) std::abort();
        const Request::Wire again = decoded.request->write();
        if (std::memcmp(again.data(), data, size) != 0) std::abort();
    } else if (size < 8 && decoded.id != 0) {
        std::abort();
    }
    if (const auto reply = Reply::read(data, size)) {
        const Reply::Wire again = reply->write();
        if (size != Reply::kWireSize || std::memcmp(again.data(), data, 14) != 0 ||
            std::memcmp(again.data() + 16, data + 16, 16) != 0)
            std::abort();
    }
    return 0;
}
