// Text to integer over any bytes (GBK, full-width digits, signs, overflow): never reads past the
// text, and the decimal text of a result converts back to the same integer.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "runtime/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::int32_t value = 到整数(text);
    if (到整数(到文本(value)) != value) std::abort();
    文本长度(text);
    取文本左边(text, static_cast<int>(size / 2));
    return 0;
}
