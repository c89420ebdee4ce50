// GBK <-> UTF-8 at the boundary of the window system and of the names that come in from outside
// (GBK here is Windows' code page 936, euro sign at 0x80 included), over iconv.
#pragma once

#include <string>
#include <string_view>

namespace platform {

inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// Bytes that are not valid GBK become `replacement`, one for each bad sequence.
std::string GbkToUtf8(std::string_view gbk, std::string_view replacement = kReplacementCharacter);
// Characters that GBK cannot hold become '?'.
std::string Utf8ToGbk(std::string_view utf8);

}  // namespace platform
