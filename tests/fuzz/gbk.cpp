// Both conversions over any bytes: never read past the input, never loop, always end.
#include <cstdint>
#include <string_view>

#include "platform/text/gbk.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    platform::GbkToUtf8(input);
    platform::Utf8ToGbk(input);
    return 0;
}
