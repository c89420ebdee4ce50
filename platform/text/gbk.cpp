// Conversions between the program's GBK texts and the UTF-8 that Qt and the terminal speak.
#include "platform/text/gbk.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>

#include "platform/text/utf8.h"

namespace platform {
namespace {

class Converter {
public:
    Converter(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
    ~Converter() {
        if (handle_ != reinterpret_cast<iconv_t>(-1)) iconv_close(handle_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts `input`; on an unconvertible sequence appends `replacement` and skips `skip(in)` bytes.
    template <typename Skip>
    std::string run(std::string_view input, std::string_view replacement, Skip skip) {
        std::string output;
        if (handle_ == reinterpret_cast<iconv_t>(-1)) return std::string(input);
        char* in = const_cast<char*>(input.data());
        std::size_t in_left = input.size();
        char buffer[256];
        while (in_left > 0) {
            char* out = buffer;
            std::size_t out_left = sizeof buffer;
            const std::size_t result = iconv(handle_, &in, &in_left, &out, &out_left);
            output.append(buffer, static_cast<std::size_t>(out - buffer));
            if (result == static_cast<std::size_t>(-1) && errno != E2BIG) {
                output.append(replacement);
                const std::size_t n = std::min(in_left, skip(in, in_left));
                in += n;
                in_left -= n;
                iconv(handle_, nullptr, nullptr, nullptr, nullptr);
            }
        }
        return output;
    }

private:
    iconv_t handle_;
};

// The bytes of the unconvertible sequence at `p`: a lead byte with its trail byte, or the one byte
// alone when what follows cannot be a trail byte (it is the start of the next character).
std::size_t gbk_sequence_length(const char* p, std::size_t left) {
    const auto lead = static_cast<unsigned char>(p[0]);
    if (lead < 0x81 || lead > 0xFE || left < 2) return 1;
    const auto trail = static_cast<unsigned char>(p[1]);
    return (trail >= 0x40 && trail <= 0xFE && trail != 0x7F) ? 2 : 1;
}

// The lead byte and as many continuation bytes as it announces and are there.
std::size_t utf8_sequence_length(const char* p, std::size_t left) { return utf8::Read({p, left}, 0).size; }

}  // namespace

std::string GbkToUtf8(std::string_view gbk, std::string_view replacement) {
    Converter converter("UTF-8", "GBK");
    return converter.run(gbk, replacement, gbk_sequence_length);
}

std::string Utf8ToGbk(std::string_view utf8) {
    Converter converter("GBK", "UTF-8");
    return converter.run(utf8, "?", utf8_sequence_length);
}

}  // namespace platform
