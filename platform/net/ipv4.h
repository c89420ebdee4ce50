// An IPv4 address as a value of its own: its four bytes in network byte order, as they lie in a
// frame, a sockaddr_in and the helper's protocol. It is read from dotted text strictly (four
// decimal parts of 0 to 255, no leading zero, nothing before or after), written as dotted text, and
// ordered as the addresses count up (10.0.0.255 before 10.0.1.0). The arithmetic the program does on
// an address is a /24's (the host number, the last octet, and another host of the same /24) and a
// subnet's two ends.
// The bare 32-bit value is for the edges only: the stand-ins' Windows signatures, sockaddr_in, the
// kernel's netlink attributes and the bytes of a frame.
#pragma once

#include <array>
#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform::net {

class Ipv4 {
public:
    constexpr Ipv4() = default;  // 0.0.0.0: no address
    constexpr Ipv4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) : bytes_{a, b, c, d} {}

    // The value as sockaddr_in, the frames and the stand-ins' Windows signatures hold it.
    static constexpr Ipv4 FromNetworkOrder(std::uint32_t value) {
        Ipv4 address;
        address.bytes_ = std::bit_cast<Bytes>(value);
        return address;
    }
    constexpr std::uint32_t NetworkOrder() const { return std::bit_cast<std::uint32_t>(bytes_); }
    // Its four bytes as a frame or a message holds them, in network byte order.
    static constexpr Ipv4 ReadFrom(const std::uint8_t* in) { return {in[0], in[1], in[2], in[3]}; }
    constexpr void WriteTo(std::uint8_t* out) const {
        for (std::size_t i = 0; i < bytes_.size(); ++i) out[i] = bytes_[i];
    }

    // The value as a number (10.0.0.1 is 0x0A000001), for a prefix's mask.
    static constexpr Ipv4 FromHostOrder(std::uint32_t value) {
        return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    }
    constexpr std::uint32_t HostOrder() const {
        return std::uint32_t{bytes_[0]} << 24 | std::uint32_t{bytes_[1]} << 16 | std::uint32_t{bytes_[2]} << 8 |
               bytes_[3];
    }

    // Null for anything but "a.b.c.d" with each part 0 to 255 in decimal, without a leading zero
    // (which the Windows reader takes for octal: "010" would be 8 there and 10 here).
    static constexpr std::optional<Ipv4> Parse(std::string_view text) {
        Bytes bytes{};
        std::size_t at = 0;
        for (std::size_t part = 0; part < bytes.size(); ++part) {
            if (part > 0 && (at == text.size() || text[at++] != '.')) return std::nullopt;
            const std::size_t begin = at;
            unsigned value = 0;
            while (at < text.size() && at - begin < 3 && text[at] >= '0' && text[at] <= '9')
                value = value * 10 + static_cast<unsigned>(text[at++] - '0');
            const std::size_t digits = at - begin;
            if (digits == 0 || value > 255 || (digits > 1 && text[begin] == '0')) return std::nullopt;
            bytes[part] = static_cast<std::uint8_t>(value);
        }
        if (at != text.size()) return std::nullopt;
        return Ipv4(bytes[0], bytes[1], bytes[2], bytes[3]);
    }

    std::string Dotted() const { return Slash24Dotted() + "." + std::to_string(bytes_[3]); }
    // The /24 that holds the address, "a.b.c".
    std::string Slash24Dotted() const {
        return std::to_string(bytes_[0]) + "." + std::to_string(bytes_[1]) + "." + std::to_string(bytes_[2]);
    }

    constexpr std::uint8_t Octet(std::size_t index) const { return bytes_[index]; }  // 0 is the first
    // The host number within the address's /24, and the address of host `host` in the same /24.
    constexpr unsigned Host() const { return bytes_[3]; }
    constexpr Ipv4 WithHost(std::uint8_t host) const { return {bytes_[0], bytes_[1], bytes_[2], host}; }
    constexpr bool SameSlash24(Ipv4 other) const { return WithHost(0) == other.WithHost(0); }

    // The first and the last address of the subnet of `prefix_length` bits (0 to 32) that holds
    // this one: the network's own address and its broadcast, as an interface's address gives them.
    constexpr Ipv4 SubnetFirst(int prefix_length) const { return FromHostOrder(HostOrder() & mask(prefix_length)); }
    constexpr Ipv4 SubnetLast(int prefix_length) const { return FromHostOrder(HostOrder() | ~mask(prefix_length)); }

    constexpr bool IsZero() const { return NetworkOrder() == 0; }

    // Bytes in network order compare as the numbers do.
    friend constexpr bool operator==(const Ipv4&, const Ipv4&) = default;
    friend constexpr auto operator<=>(const Ipv4&, const Ipv4&) = default;

private:
    using Bytes = std::array<std::uint8_t, 4>;
    static constexpr std::uint32_t mask(int prefix_length) {
        return prefix_length <= 0 ? 0 : prefix_length >= 32 ? ~0u : ~0u << (32 - prefix_length);
    }
    Bytes bytes_{};
};

static_assert(sizeof(Ipv4) == 4);

}  // namespace platform::net

template <>
struct std::hash<platform::net::Ipv4> {
    std::size_t operator()(const platform::net::Ipv4& address) const noexcept {
        return std::hash<std::uint32_t>{}(address.NetworkOrder());
    }
};
