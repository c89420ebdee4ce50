// The echo and the reverse lookup of a host, started as soon as the host has answered ARP, off the
// window's thread; the window's thread takes their results when it fills the host's row.
//
// Rows are filled one at a time on the window's thread, and each waits for its host's echo (up to
// 3 s for a host that ignores echo) and lookup (up to the resolver's timeout). Started early, those
// waits overlap: the row of a host that ignores echo waits only for what is left of the 3 s since its
// echo went out. Each host's echo and lookup go out once: the window's thread takes them, and sends
// nothing of its own for a host that has them. A result that nobody takes is dropped after a while.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/probes/echo_exchange.h"

namespace platform::early {

// How long an early echo waits for its reply: the window's thread asks for its echoes with this.
constexpr std::chrono::milliseconds kEchoWait{3000};

// The ARP stand-in calls this for every host of a sweep whose answer has just come in (`address` in
// network byte order). Returns at once; the probes run on threads of their own.
void HostAnswered(std::uint32_t address);

// The echo to `address` for the window's thread: the early one's result if the host has one
// (waiting only until `timeout` has passed since it went out), else an echo sent now with
// `identifier`. Either way taken: the host's next echo is a new one. No value: no reply in time,
// or no echo was possible.
std::optional<echo::Reply> Echo(std::uint32_t address, std::uint16_t identifier, std::chrono::milliseconds timeout);

// The reverse lookup of `address` for the window's thread: the early one's result if the host has
// one, else a lookup made now. No value: the resolver gave no name.
std::optional<std::string> Name(std::uint32_t address);

// Called between short slices of every wait in Echo and Name, on the waiting thread: the window
// system sets it so that its window keeps answering the desktop while a row waits. (A probe made
// now runs on a thread of its own too, so that its wait has the same slices.)
void SetWaitingHook(void (*hook)());

}  // namespace platform::early
