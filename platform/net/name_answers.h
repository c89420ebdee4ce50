// What a host says of its own name when no DNS server knows it: the NetBIOS node-status query and
// answer (UDP 137), and the multicast-DNS reverse query and answer (UDP 5353), built and read with
// the same discipline as the ARP and echo readers: every length checked before the field it
// bounds, compression pointers followed only backwards and a bounded number of times, names cut to
// kMaxShownName bytes and made printable. A host picks these names itself, so they are never taken
// for what a DNS server says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/ipv4.h"

namespace platform::net {

inline constexpr std::uint16_t kNetBiosNamePort = 137;
inline constexpr std::uint16_t kMdnsPort = 5353;

// The longest name shown, in bytes of UTF-8; a longer one is cut at a character and ends in "…".
inline constexpr std::size_t kMaxShownName = 63;

// A node-status request for the wildcard name "*", as `nbtstat -A` sends it.
std::vector<std::uint8_t> NodeStatusQuery(std::uint16_t id);
// The workstation name of a node-status answer to the request `id`: its first unique name with
// the suffix 0x00, trailing blanks dropped, in UTF-8. A NetBIOS name is in its sender's code page,
// which the answer does not say; it is read as code page 936, that of the Chinese Windows PCs that
// send most of them here (ASCII is the same in all), a byte that is no GBK as '?', and then made
// fit to show as ShownName does. No value: not such an answer.
std::optional<std::string> ReadNodeStatusAnswer(const std::uint8_t* message, std::size_t length, std::uint16_t id);

// The PTR question for `d.c.b.a.in-addr.arpa` (`address` a.b.c.d), with the
// unicast-response bit set: sent to the host's own port 5353 from another port, its answer comes
// back to that port as a unicast reply that repeats the id.
std::vector<std::uint8_t> ReversePointerQuery(std::uint16_t id, Ipv4 address);
// The name that a PTR record of the answer gives for `address`, without its final dot, in UTF-8:
// a label's bytes that are no printable UTF-8 become '?', and a dot inside a label too. No value:
// not an answer to `id`, or no well-formed PTR record for that address in it.
std::optional<std::string> ReadReversePointerAnswer(const std::uint8_t* message, std::size_t length, std::uint16_t id,
                                                    Ipv4 address);

// A domain name read from a DNS message.
struct DomainName {
    std::vector<std::string> labels;  // raw bytes of each label
    std::size_t end = 0;              // where the name ends in place (after its first pointer, if any)
};
// Reads the name at `offset`: labels of at most 63 bytes, at most 255 bytes in all, compression
// pointers only to an earlier place than the label that holds them and at most 32 of them (so no
// pointer loop can hold the reader). No value: anything else, or the message ends first.
std::optional<DomainName> ReadDomainName(const std::uint8_t* message, std::size_t length, std::size_t offset);

// `text` (UTF-8) made fit to show: control characters and bytes that are no valid UTF-8 become
// '?', and the result is cut to kMaxShownName bytes at a character boundary, ending in "…" if cut.
std::string ShownName(const std::string& text);

}  // namespace platform::net
