// The program's text type and its conversions.
//
// A Text is a string of bytes in the GBK code page (every literal of the program is compiled to GBK).
// It never holds a zero byte; the empty text and an absent text are the same value. Lengths and
// positions count bytes, so a double-byte character counts two.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using Text = std::string;
using ByteArray = std::vector<std::uint8_t>;

// Number of bytes of the text.
int 文本长度(std::string_view text);

// The first n bytes; the whole text when n is not below its length; empty for n <= 0. The cut may
// fall between the two bytes of a double-byte character.
Text 取文本左边(std::string_view text, int n);

// Full-width characters folded to ASCII, then leading white space, an optional sign and decimal
// digits. Overflow wraps modulo 2^32 and is read as a signed 32-bit value.
std::int32_t 到整数(std::string_view text);

// Four bytes, lowest-order first: an IPv4 address yields its octets in written order.
ByteArray 到字节集(std::uint32_t value);

// The 32-bit integer of the first four bytes, lowest-order first; a shorter array reads as padded.
std::uint32_t 取字节集整数(const ByteArray& bytes);

Text 到文本(std::uint8_t value);
Text 到文本(std::int32_t value);
// "%.13g": at most 13 significant digits, trailing zeros and a trailing point dropped.
Text 到文本(double value);

// Uppercase hexadecimal, no prefix, no leading zeros.
Text 取十六进制文本(std::uint32_t value);

// A copy of the zero-terminated bytes at the address; a null address gives the empty text.
Text 指针到文本(const char* pointer);

// The parts joined in order; empty parts add nothing.
template <typename... Parts>
Text 连接文本(const Parts&... parts) {
    Text result;
    result.reserve((std::string_view(parts).size() + ... + 0));
    (result.append(std::string_view(parts)), ...);
    return result;
}
