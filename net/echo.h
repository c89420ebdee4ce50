// One ICMP echo to a host, timed.
#pragma once

#include <cstdint>

#include "platform/library.h"
#include "runtime/text.h"

// The echo's process-wide state: its sockets start-up, which lasts until the end of the program,
// and the ICMP library, loaded once after that start-up.
struct 回显状态 {
    std::uint32_t 套接字已启动 = 0;
    platform::HMODULE ICMP模块 = nullptr;
};
extern 回显状态 回显_状态;

// The round-trip time in milliseconds (0 or more), or -1 when no reply came within `timeout_ms` or
// no echo could be sent. `host` is a dotted address or a host name.
std::int32_t 取回显时间(const Text& host, std::int32_t timeout_ms = 10000);
