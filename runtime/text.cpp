// Conversions between texts, numbers and byte arrays, with the byte-counting rules of GBK texts.
#include "runtime/text.h"

#include <cstdio>
#include <cstring>

namespace {

// Bytes below 0x81 stand for themselves; one in this range opens a two-byte character.
bool is_lead_byte(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }

// Replaces the full-width forms of ASCII characters by their single-byte forms; other double-byte
// characters stay, a lone lead byte at the end is dropped.
std::string fold_full_width(std::string_view text) {
    std::string folded;
    folded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (!is_lead_byte(lead)) {
            folded.push_back(text[i]);
            continue;
        }
        if (i + 1 >= text.size()) break;
        const auto trail = static_cast<unsigned char>(text[i + 1]);
        // The trail byte is consumed together with its lead. Trail bytes can overlap both the
        // ASCII and the lead range, so reading one on its own would put the scan out of step.
        ++i;
        // Row 0xA3 mirrors ASCII with the high bit set: the full-width digit five, A3 B5, becomes
        // 0x35, '5'.
        if (lead == 0xA3 && trail >= 0xA1 && trail <= 0xFE) folded.push_back(static_cast<char>(trail - 0x80));
        else if (lead == 0xA1 && trail == 0xA1) folded.push_back(' ');
        else if (lead == 0xA1 && trail == 0xAB) folded.push_back('~');
        else if (lead == 0xA1 && (trail == 0xEE || trail == 0xEF)) folded.push_back('*');
        else {
            folded.push_back(static_cast<char>(lead));
            folded.push_back(static_cast<char>(trail));
        }
    }
    return folded;
}

// The range from tab to carriage return also takes in line feed, vertical tab and form feed.
bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

int 文本长度(std::string_view text) { return static_cast<int>(text.size()); }

Text 取文本左边(std::string_view text, int n) {
    if (n <= 0) return {};
    if (static_cast<std::size_t>(n) >= text.size()) return Text(text);
    return Text(text.substr(0, static_cast<std::size_t>(n)));
}

// Parsing stops at the first byte that is not a digit, so "12ab" gives 12, and a text without
// leading digits gives 0.
std::int32_t 到整数(std::string_view text) {
    const std::string folded = fold_full_width(text);
    std::size_t i = 0;
    while (i < folded.size() && is_blank(folded[i])) ++i;
    bool negative = false;
    if (i < folded.size() && (folded[i] == '+' || folded[i] == '-')) {
        negative = folded[i] == '-';
        ++i;
    }
    // Unsigned, because signed overflow would be undefined: "4294967297" wraps to 1.
    std::uint32_t value = 0;
    for (; i < folded.size() && folded[i] >= '0' && folded[i] <= '9'; ++i)
        value = value * 10u + static_cast<std::uint32_t>(folded[i] - '0');
    if (negative) value = 0u - value;
    return static_cast<std::int32_t>(value);
}

// For example, 0x0100A8C0 gives 192, 168, 0, 1.
ByteArray 到字节集(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

std::uint32_t 取字节集整数(const ByteArray& bytes) {
    std::uint32_t value = 0;
    // Each byte is widened before the shift, so the fourth cannot run into a sign bit. The bytes
    // {1, 2} give 1 + 512 = 513.
    for (std::size_t i = 0; i < 4 && i < bytes.size(); ++i) value |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
    return value;
}

Text 到文本(std::uint8_t value) { return std::to_string(static_cast<unsigned>(value)); }

Text 到文本(std::int32_t value) { return std::to_string(value); }

Text 到文本(double value) {
    char buffer[64];
    // Thirteen digits hide binary rounding noise: 0.1 + 0.2 prints as "0.3".
    std::snprintf(buffer, sizeof buffer, "%.13g", value);
    return buffer;
}

Text 取十六进制文本(std::uint32_t value) {
    char buffer[16];
    // At most eight digits, so the buffer always suffices; 255 gives "FF" and 0 gives "0".
    std::snprintf(buffer, sizeof buffer, "%X", value);
    return buffer;
}

// Building a string from a null pointer is undefined, hence the test first.
Text 指针到文本(const char* pointer) { return pointer ? Text(pointer) : Text(); }
