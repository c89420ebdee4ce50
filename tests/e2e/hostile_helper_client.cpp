// A hostile client of the raw-socket helper: anyone may start the helper, since it carries the
// capability, and send it anything. This one starts it directly, inside the lab's scanner namespace,
// and sends it malformed, short, oversized and half-written requests, off-link, broadcast and
// own-address targets, a flood, and a close with requests in flight. Every bad request must get a
// refusal, the helper must send no frame for any refused request (the frames leaving eth0 are
// captured), and it must stay up, or end cleanly when its pair closes.
//   hostile_helper_client HELPER      (as root, in the lab: tests/lab/in-lab.sh LAB root ...)
#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/helper_protocol.h"
#include "platform/net/unique_fd.h"

using namespace platform::net::helper;
using platform::UniqueFd;

namespace {

int passed = 0, failed = 0;

void expect(bool ok, const std::string& what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAIL", what.c_str());
    (ok ? passed : failed)++;
}

std::uint32_t address(const char* dotted) { return inet_addr(dotted); }

struct Helper {
    UniqueFd pair;
    pid_t pid = 0;
};

// Starts the helper with `end` (a descriptor of any kind) as its descriptor 3.
pid_t spawn_with(const char* path, int end) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, end, 3);
    char name[] = "raw-helper";
    char* argv[] = {name, nullptr};
    char* envp[] = {nullptr};
    pid_t pid = 0;
    const int failed_to_spawn = posix_spawn(&pid, path, &actions, nullptr, argv, envp);
    posix_spawn_file_actions_destroy(&actions);
    return failed_to_spawn ? 0 : pid;
}

Helper start(const char* path) {
    int ends[2];
    socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends);
    UniqueFd theirs(fcntl(ends[1], F_DUPFD_CLOEXEC, 10));
    close(ends[1]);
    Helper helper{UniqueFd(ends[0]), spawn_with(path, theirs.get())};
    return helper;
}

std::optional<Reply> next_reply(int fd, int timeout_ms) {
    pollfd readable{fd, POLLIN, 0};
    if (poll(&readable, 1, timeout_ms) <= 0) return std::nullopt;
    std::uint8_t message[64];
    const ssize_t length = recv(fd, message, sizeof message, MSG_DONTWAIT);
    if (length <= 0) return std::nullopt;
    return Reply::read(message, static_cast<std::size_t>(length));
}

void send_bytes(int fd, const void* bytes, std::size_t length) { send(fd, bytes, length, MSG_NOSIGNAL); }

Request resolve(std::uint32_t id, int interface_index, const char* target) {
    Request request;
    request.kind = Kind::Resolve;
    request.id = id;
    request.interface_index = static_cast<std::uint32_t>(interface_index);
    request.target = address(target);
    return request;
}

// Waits up to `seconds` for the process to end; its exit status, or -1 while it runs.
int ended_with(pid_t pid, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (std::chrono::steady_clock::now() > until) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The frames leaving eth0, read after the run: ARP requests by target, and IPv4 datagrams.
struct Capture {
    UniqueFd fd;
    std::map<std::string, int> arp_requests;
    int datagrams = 0;

    explicit Capture(int interface_index) : fd(socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL))) {
        const int room = 16 << 20;
        setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room);
        sockaddr_ll local{};
        local.sll_family = AF_PACKET;
        local.sll_protocol = htons(ETH_P_ALL);
        local.sll_ifindex = interface_index;
        bind(fd.get(), reinterpret_cast<sockaddr*>(&local), sizeof local);
    }
    void read() {
        unsigned char frame[2048];
        for (;;) {
            sockaddr_ll from{};
            socklen_t length = sizeof from;
            const ssize_t size =
                recvfrom(fd.get(), frame, sizeof frame, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &length);
            if (size < 0) return;
            if (from.sll_pkttype != PACKET_OUTGOING || size < 14) continue;
            if (frame[12] == 0x08 && frame[13] == 0x06 && size >= 42 && frame[21] == 1) {
                char dotted[INET_ADDRSTRLEN];
                inet_ntop(AF_INET, frame + 38, dotted, sizeof dotted);
                ++arp_requests[dotted];
            } else if (frame[12] == 0x08 && frame[13] == 0x00) {
                ++datagrams;
            }
        }
    }
};

std::string first_lab_host(std::string& mac) {
    const char* hosts = std::getenv("OSTREVALEN_LAB_HOSTS");
    std::ifstream in(hosts ? hosts : "");
    std::string ip;
    in >> ip >> mac;
    for (char& c : mac) c = c == '-' ? ':' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ip;
}

std::string mac_text(const platform::net::MacAddress& mac) {
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: hostile_helper_client HELPER\n");
        return 2;
    }
    const char* path = argv[1];
    signal(SIGPIPE, SIG_IGN);
    const int eth0 = static_cast<int>(if_nametoindex("eth0"));
    if (!eth0) {
        std::fprintf(stderr, "hostile_helper_client: no eth0 here: run it in the lab\n");
        return 2;
    }
    std::string host_mac;
    const std::string host = first_lab_host(host_mac);
    Capture capture(eth0);

    // Started with something else than a socket pair's end as its descriptor 3, it serves nothing.
    {
        int pipe_ends[2];
        pipe2(pipe_ends, O_CLOEXEC);
        const pid_t pid = spawn_with(path, pipe_ends[0]);
        expect(ended_with(pid, 2) == 2, "a pipe as descriptor 3: it ends at once with 2");
        close(pipe_ends[0]);
        close(pipe_ends[1]);
    }

    Helper helper = start(path);
    const std::optional<Reply> ready = next_reply(helper.pair.get(), 3000);
    expect(ready && ready->outcome == Outcome::Ready && (ready->mac[0] & kPacketSocket), "it says it is ready");
    {
        std::ifstream status("/proc/" + std::to_string(helper.pid) + "/status");
        std::map<std::string, std::string> fields;
        for (std::string line; std::getline(status, line);) {
            const auto colon = line.find(':');
            const auto value = colon == std::string::npos ? colon : line.find_first_not_of(" \t", colon + 1);
            if (value != std::string::npos) fields[line.substr(0, colon)] = line.substr(value);
        }
        for (const char* set : {"CapEff", "CapPrm", "CapInh", "CapAmb"})
            expect(fields[set] == "0000000000000000", std::string(set) + " is empty (" + fields[set] + ")");
        expect(fields["NoNewPrivs"] == "1", "no_new_privs");
        expect(fields["Seccomp"] == "2", "a seccomp filter");
    }
    const int fd = helper.pair.get();

    // Malformed: each gets one refusal, with its id where it had one.
    struct Bad {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::uint32_t id;
    };
    Request good = resolve(77, eth0, host.c_str());
    const Request::Wire wire = good.write();
    std::vector<Bad> bad = {
        {"a 5-byte request", {wire.begin(), wire.begin() + 5}, 0},
        {"a half-written request (12 of 24 bytes)", {wire.begin(), wire.begin() + 12}, 77},
        {"an oversized request (200 bytes)",
         [&] {
             std::vector<std::uint8_t> bytes(wire.begin(), wire.end());
             bytes.resize(200, 0x41);
             return bytes;
         }(),
         77},
    };
    const auto altered = [&](const char* what, int at, std::uint8_t value) {
        std::vector<std::uint8_t> bytes(wire.begin(), wire.end());
        bytes[static_cast<std::size_t>(at)] = value;
        bad.push_back({what, bytes, 77});
    };
    altered("another version", 0, 9);
    altered("an unknown kind", 1, 3);
    altered("an unknown flag", 2, 0x80);
    altered("a reserved byte set", 3, 1);
    altered("echo fields on a resolution", 16, 1);
    {
        Request echo = good;
        echo.kind = Kind::Echo;
        echo.wait_ms = kLongestEchoWaitMs + 1;
        const Request::Wire echo_wire = echo.write();
        bad.push_back({"an echo wait past the longest", {echo_wire.begin(), echo_wire.end()}, 77});
    }
    for (const Bad& request : bad) {
        send_bytes(fd, request.bytes.data(), request.bytes.size());
        const std::optional<Reply> reply = next_reply(fd, 2000);
        expect(reply && reply->outcome == Outcome::Malformed && reply->id == request.id,
               std::string(request.what) + ": refused as malformed");
    }

    // Targets that are no host on a directly connected subnet of eth0.
    const char* refused[] = {"10.9.9.9",  "192.168.0.255", "192.168.0.0",     "192.168.0.250",
                             "127.0.0.1", "224.0.0.1",     "255.255.255.255", "0.0.0.0"};
    std::uint32_t id = 100;
    for (const char* target : refused) {
        const Request::Wire request = resolve(++id, eth0, target).write();
        send_bytes(fd, request.data(), request.size());
        const std::optional<Reply> reply = next_reply(fd, 2000);
        expect(reply && reply->outcome == Outcome::NotOnLink && reply->id == id,
               std::string("a resolution of ") + target + ": refused as not on link");
    }
    {
        const Request::Wire request = resolve(++id, eth0 + 1000, host.c_str()).write();
        send_bytes(fd, request.data(), request.size());
        const std::optional<Reply> reply = next_reply(fd, 2000);
        expect(reply && reply->outcome == Outcome::NotOnLink, "a lab host behind another interface: refused");
    }

    // It still serves: a lab host answers with its MAC.
    {
        const Request::Wire request = good.write();
        send_bytes(fd, request.data(), request.size());
        const std::optional<Reply> reply = next_reply(fd, 3000);
        expect(reply && reply->outcome == Outcome::Answered && reply->id == 77 && mac_text(reply->mac) == host_mac,
               "after all that, " + host + " resolves to " + host_mac);
    }

    // A flood: more requests than it takes in flight, sent without reading; the rest are refused as
    // busy, and every request gets exactly one outcome.
    {
        constexpr std::uint32_t kFlood = 3000;
        std::set<std::uint32_t> answered;
        int busy = 0, duplicates = 0;
        std::map<int, int> outcomes;
        const auto take = [&](int timeout_ms) {
            const std::optional<Reply> reply = next_reply(fd, timeout_ms);
            if (!reply) return false;
            if (!answered.insert(reply->id).second) ++duplicates;
            if (reply->outcome == Outcome::Busy) ++busy;
            ++outcomes[static_cast<int>(reply->outcome)];
            return true;
        };
        // Sent as fast as the pair takes them; its outcomes read only when it takes no more.
        for (std::uint32_t n = 0; n < kFlood; ++n) {
            const Request::Wire request = resolve(10'000 + n, eth0, "192.168.0.211").write();
            while (send(fd, request.data(), request.size(), MSG_DONTWAIT | MSG_NOSIGNAL) < 0 && errno == EAGAIN)
                while (take(0)) {
                }
        }
        while (answered.size() < kFlood && take(4000)) {
        }
        std::string tally;
        for (const auto& [outcome, count] : outcomes)
            tally += " " + std::to_string(outcome) + ":" + std::to_string(count);
        expect(answered.size() == kFlood && duplicates == 0, "a flood of " + std::to_string(kFlood) +
                                                                 ": one outcome each (" +
                                                                 std::to_string(answered.size()) + "," + tally + ")");
        expect(busy >= static_cast<int>(kFlood - kMostInFlight),
               "past " + std::to_string(kMostInFlight) + " in flight, refused as busy (" + std::to_string(busy) + ")");
    }
    expect(ended_with(helper.pid, 0) == -1, "it is still up");

    // A close with requests in flight: it ends, cleanly.
    for (std::uint32_t n = 0; n < 50; ++n) {
        const Request::Wire request = resolve(20'000 + n, eth0, "192.168.0.212").write();
        send_bytes(fd, request.data(), request.size());
    }
    send_bytes(fd, wire.data(), 7);  // and a last one cut short
    helper.pair.reset();
    expect(ended_with(helper.pid, 1) == 0, "its pair closed mid-request: it ends with 0 within a second");

    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    capture.read();
    for (const char* target : refused)
        expect(capture.arp_requests.count(target) == 0, std::string("no frame asked for ") + target);
    expect(capture.datagrams == 0, "no IPv4 datagram sent (" + std::to_string(capture.datagrams) + ")");
    // (The requests sent just before the close may or may not have been asked: the helper ends
    // when it reads the close, whatever came before it.)
    std::set<std::string> asked;
    for (const auto& [target, count] : capture.arp_requests) asked.insert(target);
    asked.erase("192.168.0.212");
    std::string listed;
    for (const std::string& target : asked) listed += " " + target;
    expect(asked == std::set<std::string>{host, "192.168.0.211"},
           "ARP requests only for the accepted targets:" + listed);

    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
