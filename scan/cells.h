// The machine-name and connection-speed cells of a result row.
#pragma once

#include <string>

#include "platform/types.h"
#include "runtime/text.h"

// Fills column 2 with the reverse name and then column 3 with the speed figure of slot `slot`.
// Returns the name as the cell shows it, whole (UTF-8; GBK may lack some of its letters).
std::string 填写名称与速度(platform::HWND list, int row, int slot);

// The round-trip time of one echo in units of 100 ms, cut to 4 bytes; "No" without a reply.
Text 取连接速度(const Text& ip_text);
// The same figure from a round-trip time in milliseconds (below 0: no reply).
Text 速度文本(std::int32_t round_trip_ms);
