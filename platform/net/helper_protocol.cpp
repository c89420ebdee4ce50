// The helper's requests and outcomes, written and read field by field.
#include "platform/net/helper_protocol.h"

#include <sys/socket.h>

#include <cstring>

namespace platform::net::helper {
namespace {

// Byte 0 version, 1 kind, 2 flags, 3 reserved, 4 id, 8 interface, 12 target, 16 identifier,
// 18 sequence, 20 wait.
void put16(std::uint8_t* out, std::uint16_t value) {
    out[0] = static_cast<std::uint8_t>(value);
    out[1] = static_cast<std::uint8_t>(value >> 8);
}
void put32(std::uint8_t* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}
void put64(std::uint8_t* out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}
std::uint16_t get16(const std::uint8_t* in) { return static_cast<std::uint16_t>(in[0] | in[1] << 8); }
std::uint32_t get32(const std::uint8_t* in) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | in[i];
    return value;
}
std::uint64_t get64(const std::uint8_t* in) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = value << 8 | in[i];
    return value;
}

bool known_kind(std::uint8_t kind) {
    return kind >= static_cast<std::uint8_t>(Kind::Resolve) && kind <= static_cast<std::uint8_t>(Kind::Alive);
}

}  // namespace

Request::Wire Request::write() const {
    Wire out{};
    out[0] = kVersion;
    out[1] = static_cast<std::uint8_t>(kind);
    out[2] = flags;
    put32(&out[4], id);
    put32(&out[8], interface_index);
    target.WriteTo(&out[12]);  // in network order, unlike the other fields
    put16(&out[16], identifier);
    put16(&out[18], sequence);
    put32(&out[20], wait_ms);
    return out;
}

Decoded ReadRequest(const std::uint8_t* in, std::size_t length) {
    Decoded decoded;
    if (length >= 8) decoded.id = get32(&in[4]);
    if (length != Request::kWireSize || in[0] != kVersion || !known_kind(in[1]) || in[3] != 0) return decoded;
    Request request;
    request.kind = static_cast<Kind>(in[1]);
    request.flags = in[2];
    request.id = decoded.id;
    request.interface_index = get32(&in[8]);
    request.target = Ipv4::ReadFrom(&in[12]);
    request.identifier = get16(&in[16]);
    request.sequence = get16(&in[18]);
    request.wait_ms = get32(&in[20]);
    if (request.kind == Kind::Alive) {
        if (request.flags || request.interface_index || !request.target.IsZero() || request.identifier ||
            request.sequence || request.wait_ms)
            return decoded;
        decoded.request = request;
        return decoded;
    }
    if (request.interface_index == 0 || request.interface_index > 0x7FFFFFFFu) return decoded;
    if (request.kind == Kind::Resolve) {
        if ((request.flags & ~(kWirelessPace | kListenLate)) || request.identifier || request.sequence ||
            request.wait_ms)
            return decoded;
    } else if (request.kind == Kind::NameQuery) {
        if ((request.flags != kNetBiosQuery && request.flags != kMdnsQuery) || request.wait_ms ||
            request.sequence < kLowestQueryPort)
            return decoded;
    } else {
        if ((request.flags & ~kSendOnly) || request.wait_ms > kLongestEchoWaitMs) return decoded;
        if ((request.flags & kSendOnly) && request.wait_ms) return decoded;
    }
    decoded.request = request;
    return decoded;
}

long SendRequest(int pair, const Request& request, int socket) {
    Request::Wire wire = request.write();
    iovec data{wire.data(), wire.size()};
    msghdr header{};
    header.msg_iov = &data;
    header.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (socket >= 0) {
        header.msg_control = control;
        header.msg_controllen = sizeof control;
        cmsghdr* passed = CMSG_FIRSTHDR(&header);
        passed->cmsg_level = SOL_SOCKET;
        passed->cmsg_type = SCM_RIGHTS;
        passed->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(passed), &socket, sizeof socket);
    }
    return sendmsg(pair, &header, MSG_NOSIGNAL);
}

Reply::Wire Reply::write() const {
    Wire out{};
    out[0] = kVersion;
    out[1] = static_cast<std::uint8_t>(kind);
    out[2] = static_cast<std::uint8_t>(outcome);
    put32(&out[4], id);
    std::memcpy(&out[8], mac.data(), mac.size());
    put64(&out[16], sent_ns);
    put64(&out[24], received_ns);
    return out;
}

std::optional<Reply> Reply::read(const std::uint8_t* in, std::size_t length) {
    if (length != kWireSize || in[0] != kVersion || !known_kind(in[1]) || in[3] != 0) return std::nullopt;
    // A range test suffices while the outcomes run without gaps from 1 to 13; one added at the end
    // must also move kLastOutcome, or it is dropped here.
    if (in[2] < static_cast<std::uint8_t>(Outcome::Ready) || in[2] > static_cast<std::uint8_t>(kLastOutcome))
        return std::nullopt;
    Reply reply;
    reply.kind = static_cast<Kind>(in[1]);
    reply.outcome = static_cast<Outcome>(in[2]);
    reply.id = get32(&in[4]);
    std::memcpy(reply.mac.data(), &in[8], reply.mac.size());
    reply.sent_ns = get64(&in[16]);
    reply.received_ns = get64(&in[24]);
    return reply;
}

}  // namespace platform::net::helper
