// What the status line says of a sweep beyond its progress: what it found once it is whole, or why
// it did not run. (English names: a feature beyond the window's original set.)
#pragma once

#include <cstdint>

#include "platform/net/ipv4.h"
#include "runtime/text.h"

// The result of a sweep whose last row is in: every listed host, those of them the known devices
// mark as never seen on this network before, and the network's known devices that did not answer
// (离线, as the known devices' window says of them).
Text SweepSummary(int hosts, int new_devices, int not_answered = 0);

// Why a start sweeps nothing: the address box holds no address (what was typed, cut short), or the
// network of the address (its /24, written a.b.c.x) is none this machine is attached to, so that
// nothing was sent.
Text InvalidAddressText(const Text& typed);
Text NotAttachedText(platform::net::Ipv4 address);

// The sweep's end for the status line: every worker of the current start has been told that no
// address is left, so each has listed its last row. The summary follows once the known devices
// have marked the rows (at once when they have nothing to mark).
void SweepWhole();
