// Windows' address parsing over any typed text: never reads past the text, and a parsed address
// prints back as four parts that parse to the same address.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/sockets/winsock.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::uint32_t address = winsock::inet_addr(text.c_str());
    if (address != 0xFFFFFFFFu) {
        const std::string dotted = winsock::inet_ntoa(address);
        if (winsock::inet_addr(dotted.c_str()) != address) std::abort();
    }
    return 0;
}
