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

#include "platform/echo_exchange.h"

namespace platform::early {

// How long an early echo waits for its reply: the window's thread asks for its echoes with this.
constexpr std::chrono::milliseconds kEchoWait{3000};

// The ARP stand-in calls this for every host of a sweep whose answer has just come in (`address` in
// network byte order). Returns at once; the probes run on threads of their own.
void HostAnswered(std::uint32_t address);

// The result of the early echo to `address`, taken (it is gone afterwards). Waits until the reply is
// in or `timeout` has passed since the echo went out. No value: there is no early echo for the host
// (none was started, it was taken already, or it cannot serve this timeout); the caller sends its
// own. A value holding no reply: the host did not answer in time, or no echo could be sent.
std::optional<std::optional<echo::Reply>> TakeEcho(std::uint32_t address, std::chrono::milliseconds timeout);

// The result of the early reverse lookup of `address`, taken, once the lookup has ended. No value:
// there is none for the host; the caller asks the resolver itself. A value holding no name: the
// resolver gave none.
std::optional<std::optional<std::string>> TakeName(std::uint32_t address);

// The host's name from the system's resolver (getnameinfo, a name required), as a reverse lookup
// gives it. No value: the resolver gave none.
std::optional<std::string> ReverseName(std::uint32_t address);

// Called between short slices of every wait in TakeEcho and TakeName, on the waiting thread: the
// window system sets it so that its window keeps answering the desktop while a row waits.
void SetWaitingHook(void (*hook)());

}  // namespace platform::early
