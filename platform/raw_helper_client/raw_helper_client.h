// The window's side of the raw-socket helper: started once, first thing in main, over a socket
// pair; every ARP resolution and every echo that needs a raw socket is a request to it.
//
// The window's process never holds a capability or a raw socket: everything it loads (the window
// system's plugins, themes, input methods, GL drivers) could use them. Without the helper (not
// installed, no capability, refused, or gone) sweeps go the kernel's way and echoes use ping sockets;
// a helper that dies mid-sweep leaves that sweep's rest to the kernel, and the next sweep starts a
// new one.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>

#include "platform/net/helper_protocol.h"

namespace platform::raw_helper {

// Call first in main, before the window system and before any thread: starts the helper (the
// program file `helper`) and waits for it to say what it opened, then drops every capability this
// process holds. Ends the process if they cannot be dropped.
void StartAndDropCapabilities(const std::string& helper);

// Whether the helper serves ARP resolutions (it opened the packet socket).
bool Resolves();
// Whether it sends echoes and waits for their replies (no ping sockets here).
bool Echoes();
// Whether the helper started first thing resolved: sweeps then go through a helper, and one that
// died is replaced (StartAgain).
bool ResolvedAtStart();
// Starts a new helper when the one started at first is gone (killed, out of memory): true when one
// serves. Waits for it to say it is ready. A caller asks once per sweep, never in a loop.
bool StartAgain();
// The serving helper's process id, for tests; 0 when none runs.
pid_t ProcessId();

// A request's outcome; none when the helper went away before it gave one.
using Done = std::function<void(const std::optional<net::helper::Reply>&)>;
// Sends `request` under a fresh id; `done` hears its outcome on the client's reading thread, or
// none should the helper go away first (a resolution asked with kListenLate may hear Silent first).
// Waits while as many requests as the helper takes are in flight. False, and `done` is not called,
// when no helper serves. `socket`: a descriptor the request carries (a name query's socket), or -1.
bool Send(net::helper::Request request, Done done, int socket = -1);
// Sends `request` and waits for its outcome; none when no helper serves or it went away first.
std::optional<net::helper::Reply> Ask(const net::helper::Request& request, int socket = -1);

}  // namespace platform::raw_helper
