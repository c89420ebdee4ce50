// GBK <-> UTF-8 at the boundary of the window system, over iconv.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Bytes that are not valid GBK become U+FFFD.
std::string GbkToUtf8(std::string_view gbk);
// Characters that GBK cannot hold become '?'.
std::string Utf8ToGbk(std::string_view utf8);

}  // namespace platform
