// The request channel between the workers and the user-interface thread: a worker's synchronous
// message to the label 标签1, answered by the label's feedback event on the user-interface thread.
#pragma once

#include <cstdint>
#include <optional>

#include "runtime/text.h"

inline constexpr std::int32_t 请求_下一地址 = 1;
inline constexpr std::int32_t 请求_发布结果 = 2;

// Sends the request and waits for its result. No value when it could not be delivered (the window
// is gone or the program is ending): the worker must then stop.
std::optional<std::int32_t> 发送扫描请求(std::int32_t type, std::int32_t argument = 0);

// The feedback event of 标签1. Requests of workers that no start has created, or that an earlier
// start created, are refused: they get 0 and change nothing.
std::optional<std::int32_t> 标签1_反馈事件(std::int32_t type, std::int32_t argument);

// Type 1: the next address of the network (network byte order), or 0 once x.y.z.255 was handed out.
std::int32_t 分配下一地址();
// Type 2: appends the row of slot k with its IP and MAC cells, then the name and speed cells.
void 发布结果行(std::int32_t slot);
// A device woken from the known devices' window answered at `address` ("a.b.c.d" on the list's
// network) with `mac`: its row, as a sweep would have listed it, unless the list has it already.
// Only between sweeps: no worker writes the slot tables then.
void 列出唤醒的主机(const Text& address, const Text& mac);
