// A lab host that answers for its own name as Windows PCs, Samba servers, phones and printers do:
// NetBIOS node status on UDP 137 and multicast-DNS reverse (PTR) queries sent to its port 5353,
// answered by unicast to the asker's port with the asker's id, the question repeated. A hostile
// host answers with a name that is too long, one full of control bytes, or a compression loop.
// Every query is logged ("netbios FROM" or "mdns FROM"), so that tests can count them. Answers go
// only to the sender of a query, and only to an address on the lab's subnet. Names are given in
// UTF-8; the multicast-DNS one goes out so, the NetBIOS one byte for byte, or with netbios-cp936= in
// code page 936, as a Chinese Windows PC (or nmbd with "dos charset = CP936") sends it.
//
//   lab_names LOG [netbios=NAME | netbios-cp936=NAME] [mdns=NAME] [hostile=long|unprintable|loop]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/text/gbk.h"
#include "platform/net/unique_fd.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void put16(Bytes& b, unsigned v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}
void put_labels(Bytes& b, const std::string& dotted) {
    std::size_t start = 0;
    while (start <= dotted.size()) {
        std::size_t dot = dotted.find('.', start);
        if (dot == std::string::npos) dot = dotted.size();
        const std::string label = dotted.substr(start, dot - start);
        b.push_back(static_cast<std::uint8_t>(label.size()));
        b.insert(b.end(), label.begin(), label.end());
        start = dot + 1;
    }
    b.push_back(0);
}

platform::UniqueFd listen_on(std::uint16_t port) {
    platform::UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    const int yes = 1;
    setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    if (bind(fd.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        std::perror("lab_names: bind");
        std::exit(1);
    }
    return fd;
}

struct Host {
    std::string netbios, mdns, hostile;
};

// The node-status answer: the name as the host's only unique workstation name, beside a group.
Bytes netbios_answer(const std::uint8_t* query, std::size_t size, const Host& host) {
    Bytes b(query, query + 2);
    put16(b, 0x8400);
    put16(b, 0);
    put16(b, 1);
    put16(b, 0);
    put16(b, 0);
    b.push_back(32);
    b.insert(b.end(), 32, 'A');
    b[13] = 'C', b[14] = 'K';
    b.push_back(0);
    put16(b, 0x21);
    put16(b, 1);
    put16(b, 0);
    put16(b, 0);
    std::string name = host.netbios;
    if (host.hostile == "unprintable") name = "EVIL\x1b[2J\x07\x7f\xff";
    name.resize(15, ' ');
    Bytes data{2};
    const std::string group = "WORKGROUP      ";
    data.insert(data.end(), group.begin(), group.end());
    data.push_back(0x00);
    put16(data, 0x8400);
    data.insert(data.end(), name.begin(), name.end());
    data.push_back(0x00);
    put16(data, 0x0400);
    data.insert(data.end(), 46, 0);
    if (host.hostile == "loop") data[0] = 90;  // more names than it holds
    put16(b, static_cast<unsigned>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    (void)size;
    return b;
}

// The PTR answer: the question repeated, then the record, its name a pointer to the question's.
Bytes mdns_answer(const std::uint8_t* query, std::size_t size, const Host& host) {
    if (size < 12 + 1) return {};
    Bytes b(query, query + 2);
    put16(b, 0x8400);
    put16(b, 1);
    put16(b, 1);
    put16(b, 0);
    put16(b, 0);
    // The question as it came: its name up to the zero label, its type and class.
    std::size_t at = 12;
    while (at < size && query[at] != 0 && query[at] < 64) at += 1 + query[at];
    if (at + 5 > size) return {};
    b.insert(b.end(), query + 12, query + at + 5);
    put16(b, 0xC00C);
    put16(b, 12);
    put16(b, 0x8001);
    put16(b, 0);
    put16(b, 120);
    Bytes data;
    if (host.hostile == "long") {
        const std::string label(60, 'L');
        put_labels(data, label + "." + label + "." + label + "." + label);
    } else if (host.hostile == "unprintable") {
        put_labels(data,
                   "bad\x1b]0;owned\x07\xe2\x80\xae"
                   "txt.local");
    } else if (host.hostile == "loop") {
        data.push_back(3);
        data.insert(data.end(), {'o', 'n', 'e'});
        put16(data, 0xC000 | static_cast<unsigned>(b.size() + 2));  // back to its own first label
    } else {
        put_labels(data, host.mdns);
    }
    put16(b, static_cast<unsigned>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

bool on_lab_subnet(const sockaddr_in& from) { return (ntohl(from.sin_addr.s_addr) >> 8) == 0xC0A800; }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: lab_names LOG [netbios=NAME | netbios-cp936=NAME] [mdns=NAME] [hostile=KIND]\n");
        return 2;
    }
    FILE* log = std::fopen(argv[1], "a");
    if (!log) return 1;
    Host host;
    for (int i = 2; i < argc; ++i) {
        const std::string argument = argv[i];
        const std::size_t equals = argument.find('=');
        const std::string key = argument.substr(0, equals), value = argument.substr(equals + 1);
        if (key == "netbios") host.netbios = value;
        else if (key == "netbios-cp936") host.netbios = platform::Utf8ToGbk(value);
        else if (key == "mdns") host.mdns = value;
        else if (key == "hostile") host.hostile = value;
    }
    const bool netbios = !host.netbios.empty() || !host.hostile.empty();
    const bool mdns = !host.mdns.empty() || !host.hostile.empty();
    platform::UniqueFd sockets[2];
    if (netbios) sockets[0] = listen_on(137);
    if (mdns) sockets[1] = listen_on(5353);
    for (;;) {
        pollfd waiting[2] = {{sockets[0] ? sockets[0].get() : -1, POLLIN, 0},
                             {sockets[1] ? sockets[1].get() : -1, POLLIN, 0}};
        if (poll(waiting, 2, -1) < 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (!(waiting[i].revents & POLLIN)) continue;
            std::uint8_t query[1500];
            sockaddr_in from{};
            socklen_t from_size = sizeof from;
            const ssize_t got =
                recvfrom(sockets[i].get(), query, sizeof query, 0, reinterpret_cast<sockaddr*>(&from), &from_size);
            if (got < 12 || !on_lab_subnet(from)) continue;
            char from_text[INET_ADDRSTRLEN];
            inet_ntop(AF_INET, &from.sin_addr, from_text, sizeof from_text);
            std::fprintf(log, "%s %s\n", i == 0 ? "netbios" : "mdns", from_text);
            std::fflush(log);
            const Bytes answer = i == 0 ? netbios_answer(query, static_cast<std::size_t>(got), host)
                                        : mdns_answer(query, static_cast<std::size_t>(got), host);
            if (!answer.empty())
                sendto(sockets[i].get(), answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from),
                       sizeof from);
        }
    }
}
