// Reads the lab's description and checks that the test runs inside it.
#include "tests/e2e/lab_support.h"

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace lab {

bool inside_lab(std::string& why_not) {
    const char* name = std::getenv("OSTREVALEN_LAB_NS");
    if (!name) {
        why_not = "not run inside the test network (OSTREVALEN_LAB_NS unset): skipped";
        return false;
    }
    struct stat own {}, lab {};
    if (stat("/proc/self/ns/net", &own) != 0 || stat((std::string("/run/netns/") + name).c_str(), &lab) != 0 ||
        own.st_ino != lab.st_ino || own.st_dev != lab.st_dev) {
        why_not = std::string("not inside the lab namespace ") + name + ": skipped";
        return false;
    }
    return true;
}

std::map<std::string, Host> host_details() {
    std::map<std::string, Host> result;
    const char* file = std::getenv("OSTREVALEN_LAB_HOSTS");
    std::ifstream in(file ? file : "");
    std::string ip, mac, flags;
    while (in >> ip >> mac >> flags) {
        Host host{mac, "", true};
        std::stringstream list(flags);
        for (std::string flag; std::getline(list, flag, ',');) {
            if (flag == "noecho") host.echo = false;
            if (flag.rfind("name=", 0) == 0) host.name = flag.substr(5);
            if (flag.rfind("late=", 0) == 0) host.late_ms = std::stoi(flag.substr(5));
        }
        result[ip] = host;
    }
    return result;
}

bool control(const std::string& command, const std::string& arguments) {
    const char* script = std::getenv("OSTREVALEN_LAB_SCRIPT");
    const char* name = std::getenv("OSTREVALEN_LAB");
    if (!script || !name) return false;
    return std::system(("'" + std::string(script) + "' " + command + " " + name + " " + arguments).c_str()) == 0;
}

bool echo_allowed() {
    const char* echo = std::getenv("OSTREVALEN_LAB_ECHO");
    return !(echo && std::string(echo) == "forbidden");
}

std::map<std::string, std::string> hosts() {
    std::map<std::string, std::string> result;
    for (const auto& [ip, host] : host_details()) result[ip] = host.mac;
    return result;
}

OutgoingFrames::OutgoingFrames() {
    fd_ = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
    if (fd_ < 0) return;
    // A full sweep sends about a thousand frames before anyone reads them.
    const int buffer = 16 << 20;
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer);
    sockaddr_ll local{};
    local.sll_family = AF_PACKET;
    local.sll_protocol = htons(ETH_P_ALL);
    local.sll_ifindex = static_cast<int>(if_nametoindex("eth0"));
    if (bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        close(fd_);
        fd_ = -1;
    }
}

OutgoingFrames::~OutgoingFrames() {
    if (fd_ >= 0) close(fd_);
}

long OutgoingFrames::count() {
    unsigned char frame[2048];
    for (;;) {
        sockaddr_ll from{};
        socklen_t length = sizeof from;
        const ssize_t size = recvfrom(fd_, frame, sizeof frame, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &length);
        if (size < 0) break;
        if (from.sll_pkttype != PACKET_OUTGOING) continue;
        const bool arp_reply = size >= 22 && frame[12] == 0x08 && frame[13] == 0x06 && frame[20] == 0 && frame[21] == 2;
        if (arp_reply) continue;
        ++count_;
        frames_.emplace_back(frame, frame + size);
    }
    return count_;
}

Datagram parse(const std::vector<unsigned char>& frame) {
    Datagram datagram;
    char dotted[INET_ADDRSTRLEN];
    if (frame.size() >= 42 && frame[12] == 0x08 && frame[13] == 0x06 && frame[20] == 0 && frame[21] == 1) {
        datagram.arp_request = true;
        inet_ntop(AF_INET, &frame[38], dotted, sizeof dotted);
        datagram.destination = dotted;
        return datagram;
    }
    if (frame.size() < 14 + 20 || frame[12] != 0x08 || frame[13] != 0x00) return datagram;
    const std::size_t ip = 14, header = static_cast<std::size_t>(frame[ip] & 0x0f) * 4;
    if (header < 20 || frame.size() < ip + header + 8) return datagram;
    inet_ntop(AF_INET, &frame[ip + 16], dotted, sizeof dotted);
    datagram.destination = dotted;
    datagram.protocol = frame[ip + 9];
    const std::size_t next = ip + header;
    if (datagram.protocol == 1) datagram.icmp_type = frame[next];
    if (datagram.protocol == 17) datagram.destination_port = frame[next + 2] << 8 | frame[next + 3];
    datagram.payload.assign(frame.begin() + static_cast<long>(next + 8), frame.end());
    return datagram;
}

}  // namespace lab
