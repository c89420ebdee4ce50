// The echo and the reverse lookup of a host, started as soon as the host has answered ARP, off the
// window's thread. The worker that found the host waits until both are in before it hands the host
// over, so that the window's thread, which fills the host's row, takes results that are already
// there and never waits for the network.
//
// Started early, the waits of different hosts overlap: a host that ignores echo holds its own
// worker for 3 s, and nothing else. Each host's echo and lookup go out once: the window's thread
// takes them, and sends nothing of its own for a host that has them. Where a host has no early
// probes (no answer reported it, or no thread could be had for them) the window's thread makes the
// probe itself, as it fills the row. A result that nobody takes is dropped after a while.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/net/ipv4.h"
#include "platform/probes/probe_table.h"

namespace platform::early {

// The ARP stand-in calls this for every host of a sweep whose answer has just come in. Returns at
// once; the probes run on the probe threads (probe_threads.h).
void HostAnswered(net::Ipv4 address);

// Waits until the early probes of a host that has answered are in: the ARP stand-in calls it on the
// worker's thread, before it returns the host's answer. Returns at once for a host without them.
Readiness AwaitProbes(net::Ipv4 address);

// The echo to `address` for the window's thread: the early one's result if the host has one
// (waiting only until `timeout` has passed since it went out), else an echo sent now with
// `identifier`. Either way taken: the host's next echo is a new one. No value: no reply in time,
// or no echo was possible.
std::optional<echo::Reply> Echo(net::Ipv4 address, std::uint16_t identifier, std::chrono::milliseconds timeout);

// The reverse lookup of `address` for the window's thread: the early one's result if the host has
// one, else a lookup made now. No value: the resolver gave no name.
std::optional<std::string> Name(net::Ipv4 address);

// Runs a probe other than a host's echo and lookup (a host's own name) on a probe thread, started
// by the thread that starts the probes, after those of hosts that have just answered (their workers
// wait for them), and at most 16 such at once. Returns at once, so that the window's thread never
// spends its time starting threads. A job that no probe thread could be had for is dropped; while
// the thread that starts them cannot be had, the jobs wait for the next call that makes it.
void RunProbeLater(std::function<void()> job);

}  // namespace platform::early
