// What the end-to-end tests know of the test network they run in.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// Skips the calling test unless it runs inside the lab (see inside_lab).
#define REQUIRE_LAB()                                   \
    do {                                                \
        std::string why;                                \
        if (!lab::inside_lab(why)) GTEST_SKIP() << why; \
    } while (0)

namespace lab {

// Skips the test unless this process runs inside the lab's scanner namespace; the machine's own
// network is never swept. Returns false (after GTEST_SKIP) when not.
bool inside_lab(std::string& why_not);

struct Host {
    std::string mac;           // XX-XX-XX-XX-XX-XX
    std::string name;          // its reverse name, or empty
    bool echo = true;          // false: it ignores echo requests
    int late_ms = 0;           // how late it answers echo, on purpose
    int delay_ms = 0;          // how long its link delays every frame, each way
    bool beacon = false;       // answers ARP only at its next beacon
    std::string access_point;  // the kind of access point it sits behind (lab.sh ap=), or empty
};

// False when the run may send no echo at all (an ordinary user without the capability, where ping
// sockets are forbidden).
bool echo_allowed();

// True when the run carries CAP_NET_RAW at start (a copy of the program with the file capability).
bool capability_expected();

// Makes a fault in the lab through lab.sh: control("plug", "254 down") runs `lab.sh plug LAB 254
// down`. Returns whether it worked.
bool control(const std::string& command, const std::string& arguments);

// What lab.sh prints for `command` (run as control() runs it), or empty when it failed.
std::string control_output(const std::string& command, const std::string& arguments = "");

// The hosts that exist on the lab: dotted IP -> MAC text in XX-XX-XX-XX-XX-XX form.
std::map<std::string, std::string> hosts();
// The same with what the lab gave each host.
std::map<std::string, Host> host_details();

// Counts what the scanner sends on its lab interface from its creation on, except the ARP replies
// with which the machine answers its neighbours (those are the kernel's, not the program's). One
// at a time: they share the capture opened before the capabilities were dropped.
class OutgoingFrames {
public:
    OutgoingFrames();
    ~OutgoingFrames();
    OutgoingFrames(const OutgoingFrames&) = delete;
    OutgoingFrames& operator=(const OutgoingFrames&) = delete;
    bool ok() const { return fd_ >= 0 || !file_.empty(); }
    long count();  // frames sent so far
    // The frames counted so far, in the order they were sent.
    const std::vector<std::vector<unsigned char>>& frames() {
        count();
        return frames_;
    }
    // When each of those frames was sent, in seconds on the system clock.
    const std::vector<double>& times() {
        count();
        return times_;
    }

private:
    void read_file();

    int fd_ = -1;
    std::string file_;  // a capture made outside the process, where it holds no socket of its own
    long offset_ = 0;   // how far that file has been read
    long count_ = 0;
    std::vector<std::vector<unsigned char>> frames_;
    std::vector<double> times_;
};

// What an outgoing IPv4 frame is, for the checks on traffic.
struct Datagram {
    bool arp_request = false;  // an ARP request; its target is in `destination`
    int protocol = -1;         // 1 ICMP, 6 TCP, 17 UDP; -1 for a frame that is no IPv4 datagram
    std::string destination;   // dotted
    int icmp_type = -1;
    int destination_port = -1;  // UDP and TCP
    int tcp_flags = -1;
    std::string payload;  // what follows the ICMP or UDP header
};
Datagram parse(const std::vector<unsigned char>& frame);

// How many of the frames are the datagrams (to the discard port) with which the kernel's own
// resolution is started: none when the program resolves over its packet socket.
long kernel_resolution_triggers(const std::vector<std::vector<unsigned char>>& frames);

}  // namespace lab
