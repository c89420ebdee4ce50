// The handful of Windows-style scalar types and constants that the program's calls are written in.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

using DWORD = std::uint32_t;
using ULONG = std::uint32_t;
using UINT = std::uint32_t;
using BOOL = int;
using IPAddr = std::uint32_t;  // IPv4 address, network byte order
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

struct WindowHandleTag;
using HWND = WindowHandleTag*;  // an opaque id, never dereferenced: stale handles are harmless
struct ModuleHandleTag;
using HMODULE = ModuleHandleTag*;
using HANDLE = void*;

// A text from outside in UTF-8 (a name that a host gave itself, a cell's text read back whole),
// carried as it is to where it is shown or written, since GBK may not hold it. A type of its own, so
// that it is never taken for one of the program's GBK texts.
struct UnicodeText {
    std::string utf8;
    bool operator==(const UnicodeText&) const = default;
};

struct RECT {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

inline constexpr DWORD NO_ERROR = 0;
inline constexpr DWORD ERROR_NOT_SUPPORTED = 50;
inline constexpr DWORD ERROR_BAD_NET_NAME = 67;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_GEN_FAILURE = 31;
inline constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
inline constexpr std::uint32_t kInaddrNone = 0xFFFFFFFFu;

}  // namespace platform
