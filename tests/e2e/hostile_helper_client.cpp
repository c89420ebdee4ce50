// A hostile client of the raw-socket helper: anyone may start the helper, since it carries the
// capability, and send it anything. This one starts it directly, inside the lab's scanner namespace,
// and sends it malformed, short, oversized and half-written requests, off-link, broadcast and
// own-address targets, a flood, and a close with requests in flight. Every bad request must get a
// refusal, the helper must send no frame for any refused request (the frames leaving eth0 are
// captured), and it must stay up, or end cleanly when its pair closes.
//
// Then the protocol's state, as a client that knows it would try it: an id sent again while its
// request is in flight (resolutions and echoes), an id reused for another target while a host's
// answer is on its way, and a 5 s stream of reused ids as fast as the pair takes them. Each request
// gets exactly one outcome, the helper lives, its memory stays flat and the frames it puts on the
// wire keep the pacer's pace (a broadcast a millisecond, and as many frames to answered hosts). The
// figures are printed.
//   hostile_helper_client HELPER      (in the lab: tests/lab/in-lab.sh LAB root ...)
//   hostile_helper_client --beside    (the helper in ../lib/ostrevalen beside this program: the copy
//                                      that in-lab.sh LAB nobody+net_raw gives cap_net_raw)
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

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/helper_protocol.h"
#include "platform/net/unique_fd.h"
#include "tests/e2e/lab_support.h"
#include "tests/support/gui_test_main.h"

using namespace platform::net::helper;
using platform::UniqueFd;

namespace {

int passed = 0, failed = 0;

void expect(bool ok, const std::string& what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAIL", what.c_str());
    (ok ? passed : failed)++;
}

platform::net::Ipv4 address(const char* dotted) { return platform::net::Ipv4::FromNetworkOrder(inet_addr(dotted)); }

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

// The frames that left eth0, from `frames`: ARP requests by target, and IPv4 datagrams.
struct Sent {
    std::map<std::string, int> arp_requests;
    int datagrams = 0;
};
Sent sent_frames(const std::vector<std::vector<unsigned char>>& frames) {
    Sent sent;
    for (const auto& frame : frames) {
        const lab::Datagram datagram = lab::parse(frame);
        if (datagram.arp_request) ++sent.arp_requests[datagram.destination];
        else if (datagram.protocol >= 0) ++sent.datagrams;
    }
    return sent;
}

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

// The helper in ../lib/ostrevalen beside this program, as the window finds its own.
std::string beside_this_program() {
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return {};
    std::string folder(self, static_cast<std::size_t>(length));
    folder.erase(folder.rfind('/'));
    return folder + "/../lib/ostrevalen/raw-helper";
}

// The helper's resident memory in KiB.
long resident_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

Request echo(std::uint32_t id, int interface_index, const char* target, std::uint32_t wait_ms) {
    Request request;
    request.kind = Kind::Echo;
    request.id = id;
    request.interface_index = static_cast<std::uint32_t>(interface_index);
    request.target = address(target);
    request.identifier = 0x4242;
    request.sequence = static_cast<std::uint16_t>(id);
    if (wait_ms) request.wait_ms = wait_ms;
    else request.flags = kSendOnly;
    return request;
}

// Sends the requests in one call (so that the helper finds them queued together, not the second
// after the first's answer) and gathers every outcome until `quiet_ms` pass without one.
std::vector<Reply> exchange(int fd, const std::vector<Request>& requests, int quiet_ms) {
    std::vector<Request::Wire> wires;
    for (const Request& request : requests) wires.push_back(request.write());
    std::vector<iovec> data(wires.size());
    std::vector<mmsghdr> messages(wires.size());
    for (std::size_t i = 0; i < wires.size(); ++i) {
        data[i] = {wires[i].data(), wires[i].size()};
        messages[i].msg_hdr.msg_iov = &data[i];
        messages[i].msg_hdr.msg_iovlen = 1;
    }
    sendmmsg(fd, messages.data(), static_cast<unsigned>(messages.size()), MSG_NOSIGNAL);
    std::vector<Reply> replies;
    while (const std::optional<Reply> reply = next_reply(fd, quiet_ms)) replies.push_back(*reply);
    return replies;
}

std::string outcomes_text(const std::vector<Reply>& replies) {
    std::string text;
    for (const Reply& reply : replies)
        text += " " + std::to_string(reply.id) + ":" + std::to_string(static_cast<int>(reply.outcome));
    return text;
}

bool sanitized() {
    const char* value = std::getenv("OSTREVALEN_SANITIZED");
    return value && *value;
}

// The state a client can drive the helper into: ids again while in flight, an id reused while an
// answer is on its way, and a stream of reused ids.
void protocol_state(const char* path, int eth0, const std::string& host, const std::string& host_mac,
                    lab::OutgoingFrames& capture) {
    Helper helper = start(path);
    const int fd = helper.pair.get();
    const std::optional<Reply> ready = next_reply(fd, 3000);
    expect(ready && ready->outcome == Outcome::Ready, "a second helper says it is ready");
    const bool raw_echoes = ready && (ready->mac[0] & kRawIcmp);
    const char* nobody = "192.168.0.213";  // no host holds it

    // (Sent together, the second nearly always comes in while the first is in flight; on a loaded
    // machine the host's answer may come first, and then the second is a request of its own.)
    const auto answered = [&](const Reply& reply) {
        return reply.outcome == Outcome::Answered && mac_text(reply.mac) == host_mac;
    };
    {
        const std::vector<Reply> replies =
            exchange(fd, {resolve(5, eth0, host.c_str()), resolve(5, eth0, host.c_str())}, 1500);
        const bool refused = replies.size() == 2 && replies[0].outcome == Outcome::IdInFlight && answered(replies[1]);
        const bool after = replies.size() == 2 && answered(replies[0]) && answered(replies[1]);
        expect(refused || after, std::string("a resolution's id twice: ") +
                                     (after ? "the second after the first's answer, answered too"
                                            : "the second refused at once, the first answered, once") +
                                     " (" + outcomes_text(replies) + ")");
    }
    {
        const std::vector<Reply> replies =
            exchange(fd, {resolve(6, eth0, host.c_str()), resolve(6, eth0, nobody)}, 2500);
        const bool refused = replies.size() == 2 && replies[0].outcome == Outcome::IdInFlight && answered(replies[1]);
        const bool after = replies.size() == 2 && answered(replies[0]) && replies[1].outcome == Outcome::NoAnswer;
        expect(refused || after,
               std::string("an id again for an address nobody holds while the host's answer is on its way: ") +
                   (after ? "after the answer, no answer for it" : "refused") + " (" + outcomes_text(replies) + ")");
    }
    {
        // The id reused once its outcome is given: the host's answer to another request is not its.
        const std::vector<Reply> replies =
            exchange(fd, {resolve(7, eth0, host.c_str()), resolve(6, eth0, nobody)}, 2500);
        const auto of = [&](std::uint32_t id) {
            return std::count_if(replies.begin(), replies.end(), [&](const Reply& reply) { return reply.id == id; });
        };
        const auto six = std::find_if(replies.begin(), replies.end(), [](const Reply& reply) { return reply.id == 6; });
        expect(replies.size() == 2 && of(7) == 1 && of(6) == 1 && six->outcome == Outcome::NoAnswer,
               "an id reused for an address nobody holds while the host answers another: no answer for it (" +
                   outcomes_text(replies) + ")");
    }
    {
        // An echo's id while a resolution of that id is in flight, and an echo's id twice.
        const std::uint32_t wait = raw_echoes ? 2000 : 0;
        const std::vector<Reply> replies =
            exchange(fd,
                     {resolve(9, eth0, nobody), echo(9, eth0, host.c_str(), wait), echo(10, eth0, host.c_str(), wait),
                      echo(10, eth0, host.c_str(), wait)},
                     2500);
        std::map<std::uint32_t, std::vector<Outcome>> by_id;
        for (const Reply& reply : replies) by_id[reply.id].push_back(reply.outcome);
        const auto has = [&](std::uint32_t id, Outcome outcome) {
            return std::count(by_id[id].begin(), by_id[id].end(), outcome) == 1;
        };
        const Outcome sent = raw_echoes ? Outcome::EchoReplied : Outcome::EchoSent;
        // A send-only echo may have gone before its twin came in: then both are sent, once each.
        const bool twins = has(10, Outcome::IdInFlight) || (!raw_echoes && by_id[10].size() == 2);
        expect(replies.size() == 4 && by_id[9].size() == 2 && has(9, Outcome::IdInFlight) &&
                   has(9, Outcome::NoAnswer) && by_id[10].size() == 2 && twins &&
                   std::count(by_id[10].begin(), by_id[10].end(), sent) >= 1,
               std::string("echoes: an id in flight as a resolution, an echo's id twice (") +
                   (raw_echoes ? "waited for on the raw socket" : "send only") + "):" + outcomes_text(replies));
    }
    expect(ended_with(helper.pid, 0) == -1, "the second helper is still up");

    // The stream: resolutions under ids 1..1000 (most for addresses nobody holds, so that they stay
    // in flight their 1.25 s and more) and send-only echoes to the host under 1001..1100, as fast as
    // the pair takes them, for 5 s.
    const long rss_before = resident_kib(helper.pid);
    capture.frames();  // what came before is counted: the stream's frames are those after
    const std::size_t frames_before = capture.frames().size();
    std::map<std::uint32_t, long> sent, heard;
    long total_sent = 0, total_heard = 0, stray = 0;
    std::map<int, long> by_outcome;
    const auto take = [&](int timeout_ms) {
        const std::optional<Reply> reply = next_reply(fd, timeout_ms);
        if (!reply) return false;
        ++total_heard;
        ++by_outcome[static_cast<int>(reply->outcome)];
        if (++heard[reply->id] > sent[reply->id]) ++stray;
        return true;
    };
    const char* silent[] = {"192.168.0.215", "192.168.0.216", "192.168.0.217", "192.168.0.218", "192.168.0.219",
                            "192.168.0.220", "192.168.0.221", "192.168.0.222", "192.168.0.223", "192.168.0.224"};
    const auto began = std::chrono::steady_clock::now();
    const double began_wall =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    for (std::uint64_t n = 0; std::chrono::steady_clock::now() - began < std::chrono::seconds(5); ++n) {
        const Request request = n % 4 == 3 ? echo(1001 + static_cast<std::uint32_t>(n % 100), eth0, host.c_str(), 0)
                                           : resolve(1 + static_cast<std::uint32_t>(n % 1000), eth0,
                                                     n % 8 == 0 ? host.c_str() : silent[n % 10]);
        const Request::Wire wire = request.write();
        while (send(fd, wire.data(), wire.size(), MSG_DONTWAIT | MSG_NOSIGNAL) < 0 && errno == EAGAIN)
            while (take(0)) {
            }
        ++sent[request.id];
        ++total_sent;
        while (take(0)) {
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    while (total_heard < total_sent && take(4000)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const long rss_after = resident_kib(helper.pid);
    long unanswered = 0;
    for (const auto& [id, count] : sent) unanswered += std::max(0L, count - heard[id]);
    std::string tally;
    for (const auto& [outcome, count] : by_outcome)
        tally += " " + std::to_string(outcome) + ":" + std::to_string(count);
    expect(unanswered == 0 && stray == 0, "a 5 s stream of reused ids: each request exactly one outcome (" +
                                              std::to_string(total_sent) + " sent, " + std::to_string(total_heard) +
                                              " outcomes," + tally + ")");
    expect(ended_with(helper.pid, 0) == -1, "the helper lives through the stream");

    // The frames of the stream on the wire: their rate overall and in any 10 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::vector<double>& times = capture.times();
    std::vector<double> stream(times.begin() + static_cast<std::ptrdiff_t>(frames_before), times.end());
    stream.erase(std::remove_if(stream.begin(), stream.end(), [&](double t) { return t < began_wall; }), stream.end());
    std::sort(stream.begin(), stream.end());
    const double span = stream.size() > 1 ? stream.back() - stream.front() : 0;
    const double per_second = span > 0 ? static_cast<double>(stream.size() - 1) / span : 0;
    std::size_t densest = 0;
    for (std::size_t first = 0, last = 0; last < stream.size(); ++last) {
        while (stream[last] - stream[first] >= 0.010) ++first;
        densest = std::max(densest, last - first + 1);
    }
    std::printf(
        "stream: %.0f requests/s sent by the client for %.1f s; %zu frames on the wire over %.2f s, %.0f "
        "frames/s, at most %zu in 10 ms; helper RSS %ld KiB before, %ld KiB after\n",
        static_cast<double>(total_sent) / seconds, seconds, stream.size(), span, per_second, densest, rss_before,
        rss_after);
    // The pacer's two lanes, broadcasts and frames to answered hosts, each one a millisecond, and no
    // two frames within half of one: as a sweep sends, and never faster.
    expect(!stream.empty() && per_second <= 2100,
           "frames on the wire at most two a millisecond (" + std::to_string(per_second) + "/s)");
    expect(densest <= 24, "no burst: at most 24 frames in any 10 ms (" + std::to_string(densest) + ")");
    // A sanitizer build's allocator holds freed memory back for a while (its quarantine): there
    // the figures are printed, not bounded.
    if (!sanitized())
        expect(rss_before > 0 && rss_after - rss_before <= 2048, "the helper's memory stays flat (" +
                                                                     std::to_string(rss_before) + " -> " +
                                                                     std::to_string(rss_after) + " KiB)");
    helper.pair.reset();
    expect(ended_with(helper.pid, 2) == 0, "it ends with 0 when its pair closes");
}

// Name queries from ports the client does not show it holds, and a message of no bytes. A service
// listens on UDP 4444 here (a socket of this process that the client never passes): queries naming
// 4444, or any other port, without their socket are refused and send nothing, and nothing comes to
// the service. An empty message is Malformed: the helper serves on, and what it had in flight still
// gets its outcome.
void borrowed_ports_and_empty_messages(const char* path, int eth0, const std::string& host,
                                       lab::OutgoingFrames& capture) {
    UniqueFd service(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_port = htons(4444);
    expect(bind(service.get(), reinterpret_cast<sockaddr*>(&bound), sizeof bound) == 0, "a service on UDP 4444");
    Helper helper = start(path);
    const int fd = helper.pair.get();
    const std::optional<Reply> ready = next_reply(fd, 3000);
    if (!ready || ready->outcome != Outcome::Ready) {
        expect(false, "a helper for the name queries says it is ready");
        return;
    }
    const Request::Wire asked = resolve(1, eth0, host.c_str()).write();
    send_bytes(fd, asked.data(), asked.size());
    const std::optional<Reply> answered = next_reply(fd, 3000);
    expect(answered && answered->outcome == Outcome::Answered, "the host answers");
    capture.frames();
    const std::size_t frames_before = capture.frames().size();
    std::uint32_t id = 10;
    std::string refused;
    for (const std::uint16_t port : {4444, 5353, 65535, 1024}) {
        Request query = resolve(id, eth0, host.c_str());
        query.kind = Kind::NameQuery;
        query.flags = port == 5353 ? kMdnsQuery : kNetBiosQuery;
        query.sequence = port;
        const Request::Wire wire = query.write();
        send_bytes(fd, wire.data(), wire.size());
        const std::optional<Reply> reply = next_reply(fd, 2000);
        expect(reply && reply->id == id && reply->outcome == Outcome::PortNotHeld,
               "a name query from port " + std::to_string(port) + " without its socket: refused");
        ++id;
    }
    // The service's own socket, passed for another port than it is bound to.
    Request query = resolve(id, eth0, host.c_str());
    query.kind = Kind::NameQuery;
    query.flags = kNetBiosQuery;
    query.sequence = 4445;
    expect(SendRequest(fd, query, service.get()) == static_cast<long>(Request::kWireSize), "a socket passed");
    const std::optional<Reply> other = next_reply(fd, 2000);
    expect(other && other->id == id && other->outcome == Outcome::PortNotHeld,
           "a socket bound to 4444 for a query from 4445: refused");

    const Request::Wire silent = resolve(2, eth0, "192.168.0.213").write();
    send_bytes(fd, silent.data(), silent.size());
    send_bytes(fd, silent.data(), 0);
    std::map<std::uint32_t, Outcome> outcomes;
    for (int n = 0; n < 2; ++n)
        if (const std::optional<Reply> reply = next_reply(fd, 3000)) outcomes[reply->id] = reply->outcome;
    expect(outcomes.count(0) && outcomes[0] == Outcome::Malformed, "a message of no bytes: Malformed");
    expect(outcomes.count(2) && outcomes[2] == Outcome::NoAnswer, "the resolution in flight still gets its outcome");
    expect(ended_with(helper.pid, 0) == -1, "the helper serves on after a message of no bytes");

    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::vector<std::vector<unsigned char>>& frames = capture.frames();
    const Sent sent = sent_frames({frames.begin() + static_cast<std::ptrdiff_t>(frames_before), frames.end()});
    std::uint8_t heard[512];
    expect(sent.datagrams == 0 && recv(service.get(), heard, sizeof heard, 0) < 0,
           "no name query went out, and the service on 4444 heard nothing (" + std::to_string(sent.datagrams) +
               " datagrams)");
    helper.pair.reset();
    expect(ended_with(helper.pid, 2) == 0, "it ends with 0 when its pair closes");
}

// Many helpers at once, as anyone may start them: 16, each keeping 1000 resolutions of silent
// addresses in flight for 3 s. Together they keep one pace, as one helper would: at most about a
// broadcast a millisecond (never three within one), and the frames counted on the wire.
void many_helpers(const char* path, int eth0, lab::OutgoingFrames& capture) {
    constexpr int kHelpers = 16;
    constexpr std::uint32_t kEach = 1000;
    std::vector<std::string> silent;
    const std::map<std::string, std::string> hosts = lab::hosts();
    for (int last = 100; last < 200; ++last) {
        const std::string address = "192.168.0." + std::to_string(last);
        if (!hosts.count(address)) silent.push_back(address);
    }
    std::vector<Helper> helpers;
    for (int n = 0; n < kHelpers; ++n) {
        helpers.push_back(start(path));
        const std::optional<Reply> ready = next_reply(helpers.back().pair.get(), 3000);
        if (!ready || ready->outcome != Outcome::Ready) {
            expect(false, "helper " + std::to_string(n) + " of " + std::to_string(kHelpers) + " says it is ready");
            return;
        }
    }
    capture.frames();
    const std::size_t frames_before = capture.frames().size();
    const double began_wall =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    std::vector<std::uint32_t> next_id(kHelpers, 1);
    const auto ask = [&](int n) {
        const Request::Wire wire = resolve(next_id[n], eth0, silent[next_id[n] % silent.size()].c_str()).write();
        ++next_id[n];
        send(helpers[n].pair.get(), wire.data(), wire.size(), MSG_NOSIGNAL);
    };
    for (int n = 0; n < kHelpers; ++n)
        for (std::uint32_t i = 0; i < kEach; ++i) ask(n);
    // Each outcome is replaced by a new resolution, so that each keeps its 1000 in flight.
    long outcomes = 0;
    const auto began = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - began < std::chrono::seconds(3)) {
        std::vector<pollfd> readable;
        for (const Helper& helper : helpers) readable.push_back({helper.pair.get(), POLLIN, 0});
        if (poll(readable.data(), readable.size(), 50) <= 0) continue;
        for (int n = 0; n < kHelpers; ++n)
            while (readable[n].revents & POLLIN) {
                const std::optional<Reply> reply = next_reply(helpers[n].pair.get(), 0);
                if (!reply) break;
                ++outcomes;
                ask(n);
            }
    }
    const double ended_wall =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    int alive = 0;
    std::vector<pid_t> pids;
    for (const Helper& helper : helpers) {
        alive += ended_with(helper.pid, 0) == -1;
        pids.push_back(helper.pid);
    }
    helpers.clear();  // their pairs close: they end
    for (const pid_t pid : pids) ended_with(pid, 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<double> broadcasts;
    const std::vector<std::vector<unsigned char>>& frames = capture.frames();
    const std::vector<double>& times = capture.times();
    for (std::size_t i = frames_before; i < frames.size(); ++i)
        if (times[i] >= began_wall && times[i] <= ended_wall && lab::parse(frames[i]).arp_request)
            broadcasts.push_back(times[i]);
    std::sort(broadcasts.begin(), broadcasts.end());
    std::size_t densest = 0;
    for (std::size_t first = 0, last = 0; last < broadcasts.size(); ++last) {
        while (broadcasts[last] - broadcasts[first] >= 0.001) ++first;
        densest = std::max(densest, last - first + 1);
    }
    const double per_second = static_cast<double>(broadcasts.size()) / (ended_wall - began_wall);
    std::printf(
        "%d helpers, %u silent resolutions each in flight: %zu ARP broadcasts in %.2f s, %.0f/s, at most %zu "
        "in one ms; %ld outcomes; %d helpers still up at the end\n",
        kHelpers, kEach, broadcasts.size(), ended_wall - began_wall, per_second, densest, outcomes, alive);
    expect(
        !broadcasts.empty() && per_second <= 2000,
        std::to_string(kHelpers) + " helpers together: at most 2000 broadcasts/s (" + std::to_string(per_second) + ")");
    expect(densest <= 3, "never more than 3 broadcasts in one millisecond (" + std::to_string(densest) + ")");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: hostile_helper_client HELPER\n");
        return 2;
    }
    // The capture of eth0 where this process may open one (as root), else tcpdump's (in-lab.sh).
    test_support::before_capabilities_are_dropped();
    const std::string helper_path = std::string(argv[1]) == "--beside" ? beside_this_program() : argv[1];
    const char* path = helper_path.c_str();
    signal(SIGPIPE, SIG_IGN);
    const int eth0 = static_cast<int>(if_nametoindex("eth0"));
    if (!eth0) {
        std::fprintf(stderr, "hostile_helper_client: no eth0 here: run it in the lab\n");
        return 2;
    }
    std::string host_mac;
    const std::string host = first_lab_host(host_mac);
    lab::OutgoingFrames capture;
    if (!capture.ok()) {
        std::fprintf(stderr, "hostile_helper_client: no capture of eth0 (neither a packet socket nor in-lab.sh's)\n");
        return 2;
    }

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
    const Sent sent = sent_frames(capture.frames());
    for (const char* target : refused)
        expect(sent.arp_requests.count(target) == 0, std::string("no frame asked for ") + target);
    expect(sent.datagrams == 0, "no IPv4 datagram sent (" + std::to_string(sent.datagrams) + ")");
    // (The requests sent just before the close may or may not have been asked: the helper ends
    // when it reads the close, whatever came before it.)
    std::set<std::string> asked;
    for (const auto& [target, count] : sent.arp_requests) asked.insert(target);
    asked.erase("192.168.0.212");
    std::string listed;
    for (const std::string& target : asked) listed += " " + target;
    expect(asked == std::set<std::string>{host, "192.168.0.211"},
           "ARP requests only for the accepted targets:" + listed);

    protocol_state(path, eth0, host, host_mac, capture);
    borrowed_ports_and_empty_messages(path, eth0, host, capture);
    many_helpers(path, eth0, capture);

    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
