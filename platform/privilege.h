// The one privilege the program may carry (CAP_NET_RAW, permitted by the package, not effective),
// used once at start to open the sockets that need it and then given up for good.
//
// Everything the program loads later (the window system's plugins, themes, input methods, GL
// drivers) runs without any capability; the sockets opened here stay usable without one.
#pragma once

namespace platform::privilege {

// Call first in main, before the window system and before any thread. Where CAP_NET_RAW is
// permitted it is raised, the packet socket for ARP is opened and, where the system allows this
// user no ping socket, a raw ICMP socket; then every capability is dropped from every set
// (effective, permitted, inheritable, ambient). Without the capability nothing is opened and the
// program resolves through the kernel. Ends the process if the capabilities cannot be dropped.
void OpenSocketsAndDropCapabilities();

// An AF_PACKET datagram socket, bound to no interface, that receives ARP and sends ARP requests and
// the echo requests to hosts that have just answered; -1 when none was opened.
int ArpSocket();
// A raw ICMP socket; -1 when none was opened (ping sockets are allowed, or no capability).
int RawIcmpSocket();

}  // namespace platform::privilege
