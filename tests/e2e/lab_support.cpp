// Reads the lab's description and checks that the test runs inside it.
#include "tests/e2e/lab_support.h"

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <sys/capability.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/net/unique_fd.h"
#include "tests/support/gui_test_main.h"

namespace lab {

// The process is inside when its own network namespace and the one mounted under that name are the
// same file, which takes both inode and device to tell. A stat that fails on either path counts as
// outside, so the tests skip instead of sweeping an unknown network. why_not is written only when
// the result is false.
bool inside_lab(std::string& why_not) {
    const char* name = std::getenv("OSTREVALEN_LAB_NS");
    if (!name) {
        why_not = "not run inside the test network (OSTREVALEN_LAB_NS unset): skipped";
        return false;
    }
    struct stat own {
    }, lab{};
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
            if (flag == "beacon" || flag.rfind("beacon=", 0) == 0) host.beacon = true;
            if (flag.rfind("name=", 0) == 0) host.name = flag.substr(5);
            if (flag.rfind("late=", 0) == 0) host.late_ms = std::stoi(flag.substr(5));
            if (flag.rfind("delay=", 0) == 0) host.delay_ms = std::stoi(flag.substr(6));
            if (flag.rfind("ap=", 0) == 0) host.access_point = flag.substr(3);
        }
        result[ip] = host;
    }
    return result;
}

// The script path is quoted for the shell, but the arguments are not, so "254 down" reaches the
// script as two words. Only exit status 0 counts as success.
bool control(const std::string& command, const std::string& arguments) {
    const char* script = std::getenv("OSTREVALEN_LAB_SCRIPT");
    const char* name = std::getenv("OSTREVALEN_LAB");
    if (!script || !name) return false;
    return std::system(("'" + std::string(script) + "' " + command + " " + name + " " + arguments).c_str()) == 0;
}

std::string control_output(const std::string& command, const std::string& arguments) {
    const char* script = std::getenv("OSTREVALEN_LAB_SCRIPT");
    const char* name = std::getenv("OSTREVALEN_LAB");
    if (!script || !name) return {};
    FILE* pipe = popen(("'" + std::string(script) + "' " + command + " " + name + " " + arguments).c_str(), "r");
    if (!pipe) return {};
    std::string output;
    char buffer[256];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, got);
    // pclose waits for the script and gives its status; whatever a failing script printed is
    // discarded.
    return pclose(pipe) == 0 ? output : std::string();
}

// False only when the variable says forbidden and the capability is not expected either; an unset
// variable means echo is allowed.
bool echo_allowed() {
    const char* echo = std::getenv("OSTREVALEN_LAB_ECHO");
    // The raw ICMP socket opened at start stands in for the forbidden ping sockets.
    return !(echo && std::string(echo) == "forbidden") || capability_expected();
}

// Only the variable's presence matters: a value of 0 still counts as set.
bool capability_expected() { return std::getenv("OSTREVALEN_EXPECT_NET_RAW") != nullptr; }

std::map<std::string, std::string> hosts() {
    std::map<std::string, std::string> result;
    for (const auto& [ip, host] : host_details()) result[ip] = host.mac;
    return result;
}

namespace {

// The capture of what the scanner sends: opened while the test program still holds CAP_NET_RAW,
// since no part of it holds a capability once the tests run.
platform::UniqueFd& capture() {
    // Holds no descriptor until before_capabilities_are_dropped() moves one in, and then keeps it
    // for the life of the process; OutgoingFrames only borrows its number.
    static platform::UniqueFd fd;
    return fd;
}

}  // namespace

// Where the test process may hold no packet socket of its own (it runs with the program's privileges
// only, and nothing in it may hold one), in-lab.sh captures the scanner's outgoing frames with
// tcpdump into the file that OSTREVALEN_LAB_CAPTURE names, in pcap's format.
OutgoingFrames::OutgoingFrames() : fd_(capture().get()) {
    if (const char* file = std::getenv("OSTREVALEN_LAB_CAPTURE")) {
        file_ = file;
        read_file();
        // offset_ is left where read_file() put it, so later calls read only the records added
        // after this point.
        frames_.clear();  // what was sent before this capture began is not its business
        times_.clear();
        count_ = 0;
        return;
    }
    // What was sent before this capture began is not its business.
    unsigned char frame[2048];
    // Without MSG_DONTWAIT the recv would block once the queue is empty.
    while (fd_ >= 0 && recv(fd_, frame, sizeof frame, MSG_DONTWAIT) >= 0) {
    }
}

// The descriptor stays open, since the next OutgoingFrames reads from the same one.
OutgoingFrames::~OutgoingFrames() = default;

// Loads the whole file each time but parses only from offset_ on, adding to what earlier calls
// collected.
void OutgoingFrames::read_file() {
    std::ifstream in(file_, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto u32 = [&](std::size_t at) {
        std::uint32_t value;
        std::memcpy(&value, bytes.data() + at, 4);
        return value;
    };
    std::size_t at = offset_ == 0 ? 24 : static_cast<std::size_t>(offset_);  // past the file's header
    // A record is a 16-byte header (seconds, microseconds, captured length at 8) and then the
    // frame. Its length is read only once the header is known to fit. A record still being written
    // waits for the next call: with a 42-byte frame at 24, the record ends at 82, so a file of 60
    // bytes leaves offset_ at 24.
    while (at + 16 <= bytes.size() && at + 16 + u32(at + 8) <= bytes.size()) {
        const std::size_t length = u32(at + 8);
        const auto* frame = reinterpret_cast<const unsigned char*>(bytes.data() + at + 16);
        const bool arp_reply =
            length >= 22 && frame[12] == 0x08 && frame[13] == 0x06 && frame[20] == 0 && frame[21] == 2;
        if (!arp_reply) {
            ++count_;
            frames_.emplace_back(frame, frame + length);
            times_.push_back(static_cast<double>(u32(at)) + static_cast<double>(u32(at + 4)) / 1e6);
        }
        // Skipped ARP replies are stepped over too, or the loop would never get past them.
        at += 16 + length;
    }
    if (bytes.size() >= 24) offset_ = static_cast<long>(at);
}

// Takes in everything that has arrived since the last call and returns the running total, so
// callers compare two results to see what was sent between them.
long OutgoingFrames::count() {
    if (!file_.empty()) {
        read_file();
        return count_;
    }
    unsigned char frame[2048];
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
    for (;;) {
        // recvmsg overwrites the name and control lengths, so the message is set up afresh for
        // each frame.
        sockaddr_ll from{};
        iovec data{frame, sizeof frame};
        msghdr message{};
        message.msg_name = &from;
        message.msg_namelen = sizeof from;
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t size = recvmsg(fd_, &message, MSG_DONTWAIT);
        if (size < 0) break;
        // The socket sees both directions; frames coming in from the hosts are not counted.
        if (from.sll_pkttype != PACKET_OUTGOING) continue;
        // The size test comes first because the buffer may still hold bytes of a longer, earlier
        // frame.
        const bool arp_reply = size >= 22 && frame[12] == 0x08 && frame[13] == 0x06 && frame[20] == 0 && frame[21] == 2;
        if (arp_reply) continue;
        double when = 0;
        for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header))
            if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_TIMESTAMPNS) {
                timespec stamp{};
                std::memcpy(&stamp, CMSG_DATA(header), sizeof stamp);
                when = static_cast<double>(stamp.tv_sec) + static_cast<double>(stamp.tv_nsec) / 1e9;
            }
        ++count_;
        frames_.emplace_back(frame, frame + size);
        times_.push_back(when);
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
    if (datagram.protocol == 17 || datagram.protocol == 6)
        datagram.destination_port = frame[next + 2] << 8 | frame[next + 3];
    if (datagram.protocol == 6 && frame.size() >= next + 14) datagram.tcp_flags = frame[next + 13];
    datagram.payload.assign(frame.begin() + static_cast<long>(next + 8), frame.end());
    return datagram;
}

long kernel_resolution_triggers(const std::vector<std::vector<unsigned char>>& frames) {
    long triggers = 0;
    for (const auto& frame : frames) {
        const Datagram datagram = parse(frame);
        if (datagram.protocol == 17 && datagram.destination_port == 9) ++triggers;
    }
    return triggers;
}

}  // namespace lab

// Any early return leaves capture() empty, and OutgoingFrames::ok() is then false unless a capture
// file is named.
void test_support::before_capabilities_are_dropped() {
    // Raised here as the program raises it for its own sockets; dropped with the rest right after.
    if (cap_t raised = cap_get_proc()) {
        const cap_value_t net_raw[] = {CAP_NET_RAW};
        cap_flag_value_t permitted = CAP_CLEAR;
        cap_get_flag(raised, CAP_NET_RAW, CAP_PERMITTED, &permitted);
        if (permitted == CAP_SET && cap_set_flag(raised, CAP_EFFECTIVE, 1, net_raw, CAP_SET) == 0) cap_set_proc(raised);
        cap_free(raised);
    }
    platform::UniqueFd fd(socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL)));
    if (!fd) return;
    // A full sweep sends about a thousand frames before anyone reads them.
    const int buffer = 16 << 20;
    // The forced size may exceed the system's limit but needs CAP_NET_ADMIN; otherwise the plain
    // option takes what the limit allows.
    if (setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer) != 0)
        setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    const int on = 1;
    setsockopt(fd.get(), SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    sockaddr_ll local{};
    local.sll_family = AF_PACKET;
    local.sll_protocol = htons(ETH_P_ALL);
    local.sll_ifindex = static_cast<int>(if_nametoindex("eth0"));
    // Index 0 means the interface was not found, and binding to it would capture on every
    // interface.
    if (local.sll_ifindex == 0 || bind(fd.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return;
    lab::capture() = std::move(fd);
}
