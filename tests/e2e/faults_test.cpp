// Faults made in the lab in the middle of a sweep: the DNS server stops, a host leaves, the scanner's
// own link goes down, a host floods it, the scanner reads its answers late. Each sweep still ends
// with its summary and lists only what answered. Every fault is undone after its test.
#include <gtest/gtest.h>

#include <cstdio>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "platform/raw_helper_client/raw_helper_client.h"
#include "platform/testing/automation.h"
#include "tests/e2e/lab_support.h"
#include "tests/e2e/sweep_driver.h"
#include "ui/control_names.h"

namespace {

namespace automation = platform::automation;
using namespace lab::driver;

// Undoes a fault when the test ends, however it ends.
class Undo {
public:
    Undo(std::string command, std::string arguments) : command_(std::move(command)), arguments_(std::move(arguments)) {}
    ~Undo() { lab::control(command_, arguments_); }
    Undo(const Undo&) = delete;
    Undo& operator=(const Undo&) = delete;

private:
    std::string command_, arguments_;
};

std::map<std::string, std::vector<std::string>> by_address(const Rows& rows) {
    std::map<std::string, std::vector<std::string>> listed;
    for (const auto& row : rows) EXPECT_TRUE(listed.emplace(row[0], row).second) << "listed twice: " << row[0];
    return listed;
}

// With 50 workers the first round's hosts (.1 to .16) are listed within milliseconds of the press.
// The addresses after them are asked ahead of the workers, and their hosts' lookups start as their
// answers come in: a fault made as soon as .16 is listed falls among those.
// Rows come in the order their hosts' probes are complete, so the first address's row need not come
// before .16's: both are waited for.
void wait_for_the_first_round() {
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < until) {
        bool first = false, sixteenth = false;
        for (const auto& row : automation::Rows(控件::显示_扫描结果)) {
            if (row.empty()) continue;
            first = first || row[0] == "192.168.0.1";
            sixteenth = sixteenth || row[0] == "192.168.0.16";
        }
        if (first && sixteenth) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ADD_FAILURE() << "192.168.0.1 and 192.168.0.16 were not listed";
}

// Waits until the host's row is complete: its speed cell, the last one filled, is set.
void wait_for_the_row_of(const std::string& ip) {
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < until) {
        for (const auto& row : automation::Rows(控件::显示_扫描结果))
            if (row.size() == 4 && row[0] == ip && !row[3].empty()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ADD_FAILURE() << ip << " was not listed";
}

// Every row still comes, with its speed; a name is the host's own or none (a lookup that the
// stopped server left unanswered), never another's.
TEST(Faults, TheDnsServerStopsMidSweep) {
    REQUIRE_LAB();
    const Undo restart("dns", "start");
    run_program([] {
        start("192.168.0.1", "50");
        wait_for_the_row_of("192.168.0.7");
        ASSERT_TRUE(lab::control("dns", "stop"));
        const auto listed = by_address(wait_for_sweep());
        const auto hosts = lab::host_details();
        ASSERT_EQ(listed.size(), hosts.size());
        EXPECT_EQ(listed.at("192.168.0.7")[2], "seven.lab.test");  // named before the stop
        for (const auto& [ip, row] : listed) {
            const lab::Host& host = hosts.at(ip);
            EXPECT_TRUE(row[2].empty() || row[2] == host.name) << ip << ": " << row[2];
            EXPECT_EQ(row[3] == "No", !host.echo) << ip << ": " << row[3];  // speeds stay right
        }
    });
}

// A host that is away when the sweep first asks for it, and back a moment later, answers one of the
// requests that follow within its address's listening time: it is listed.
TEST(Faults, AHostAwayAtTheFirstRequestIsFoundByTheNext) {
    REQUIRE_LAB();
    const Undo plug_back("plug", "254 up");
    run_program([] {
        ASSERT_TRUE(lab::control("plug", "254 down"));
        start("192.168.0.1", "50");
        wait_for_the_first_round();
        ASSERT_TRUE(lab::control("plug", "254 up"));
        const auto listed = by_address(wait_for_sweep());
        EXPECT_EQ(hosts_found(automation::ControlText(控件::显示_提示信息)), static_cast<int>(listed.size()));
        std::map<std::string, std::string> macs;
        for (const auto& [ip, row] : listed) macs[ip] = row[1];
        EXPECT_EQ(macs, lab::hosts());
    });
}

TEST(Faults, TheScannersLinkGoesDownMidSweep) {
    REQUIRE_LAB();
    const Undo link_up("link", "up");
    run_program([] {
        start("192.168.0.1", "50");
        wait_for_the_first_round();
        ASSERT_TRUE(lab::control("link", "down"));
        const auto started = Clock::now();
        const auto listed = by_address(wait_for_sweep());
        EXPECT_EQ(hosts_found(automation::ControlText(控件::显示_提示信息)), static_cast<int>(listed.size()));
        EXPECT_LT(Clock::now() - started, std::chrono::seconds(30));
        const auto hosts = lab::hosts();
        for (const auto& [ip, row] : listed) EXPECT_EQ(hosts.count(ip), 1u) << ip;
        // Answered before the link went down. (Hosts asked ahead may have answered before it too.)
        EXPECT_TRUE(listed.count("192.168.0.1"));

        // With the link back, the next sweep finds everything again, still over the packet socket
        // opened at start (every capability was dropped then): no datagram of the kernel's path.
        ASSERT_TRUE(lab::control("link", "up"));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        lab::OutgoingFrames sent;
        ASSERT_TRUE(sent.ok());
        start("192.168.0.1", "50");
        expect_exactly_the_lab_hosts(wait_for_sweep());
        EXPECT_EQ(lab::kernel_resolution_triggers(sent.frames()), 0);
    });
}

}  // namespace

namespace {

// A lab host floods the scanner with hostile ARP frames all through a sweep: replies cut short,
// with other lengths, for another target or MAC, gratuitous ones. No phantom row, no host lost,
// every MAC the host's own.
TEST(Faults, HostileArpFramesMakeNoPhantomRowAndLoseNoHost) {
    REQUIRE_LAB();
    run_program([] {
        ASSERT_TRUE(lab::control("hostile", "7 4"));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        start("192.168.0.1", "255");
        expect_exactly_the_lab_hosts(wait_for_sweep());
        start("192.168.0.1", "50");
        expect_exactly_the_lab_hosts(wait_for_sweep());
    });
}

// What reads the ARP answers: the raw-socket helper's one thread, the only caller of recvfrom there
// (its pair and its raw socket are read with recvmsg); 0 when no helper serves.
int arp_reading_thread() { return platform::raw_helper::ProcessId(); }

bool traced(int thread) {
    std::ifstream status("/proc/" + std::to_string(thread) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("TracerPid:", 0) == 0) return std::stoi(line.substr(10)) != 0;
    return false;
}

// The scanner is so busy that the helper reading ARP answers takes the first answer of a sweep from
// its queue only after 400 ms (strace holds that one read back), when the second requests of the
// sweep's silent addresses are due. The answers queued behind it came in on time: every host is
// still listed, and asked only once, since no address is asked again before the queue has been read.
TEST(Faults, AnswersReadLateByABusyScannerStillCount) {
    REQUIRE_LAB();
    if (!lab::capability_expected() && getuid() != 0) GTEST_SKIP() << "needs the packet socket";
    run_program([] {
        start("192.168.0.1", "255");
        expect_exactly_the_lab_hosts(wait_for_sweep());
        const int reader = arp_reading_thread();
        ASSERT_NE(reader, 0) << "no thread reads ARP answers";
        // strace writes a line once it traces the thread's calls: the poll that its attaching
        // interrupted, restarted (a ppoll is restarted as itself, a poll as restart_syscall). The thread counts as attached only then; before it, its reads of
        // the sweep could go by untraced, and the read held back be one in the middle of the sweep.
        char log[] = "/tmp/ostrevalen-strace.XXXXXX";
        const int log_fd = mkstemp(log);
        ASSERT_GE(log_fd, 0);
        close(log_fd);
        const std::string command = std::string("exec strace -qq -ttt -o ") + log + " -p " + std::to_string(reader) +
                                    " -e trace=recvfrom,restart_syscall,ppoll" +
                                    " -e inject=recvfrom:delay_exit=400000:when=1";
        const pid_t tracer = fork();
        ASSERT_GE(tracer, 0);
        if (tracer == 0) {
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        struct Detach {
            pid_t tracer;
            std::string log;
            ~Detach() {
                kill(tracer, SIGTERM);
                waitpid(tracer, nullptr, 0);
                unlink(log.c_str());
            }
        } detach{tracer, log};
        const auto tracing = [&] {
            std::error_code error;
            const auto size = std::filesystem::file_size(log, error);
            return traced(reader) && !error && size > 0;
        };
        const auto until = Clock::now() + std::chrono::seconds(10);
        while (!tracing() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(tracing()) << "strace did not attach";

        lab::OutgoingFrames sent;
        ASSERT_TRUE(sent.ok());
        start("192.168.0.1", "255");
        const Rows rows = wait_for_sweep();
        expect_exactly_the_lab_hosts(rows);
        // The waits ran out while the answers lay unread: the hosts are not asked again for that.
        std::map<std::string, std::vector<double>> requests;  // when each host was asked
        for (std::size_t index = 0; index < sent.frames().size(); ++index) {
            const lab::Datagram datagram = lab::parse(sent.frames()[index]);
            if (datagram.arp_request) requests[datagram.destination].push_back(sent.times()[index]);
        }
        bool once = true;
        for (const auto& row : rows) {
            if (row[0] != "192.168.0.100" && row[0] != "192.168.0.250") {  // the resolver's is the kernel's
                EXPECT_EQ(requests[row[0]].size(), 1u)
                    << row[0] << " first asked at " << std::fixed << requests[row[0]].front() << ", last at "
                    << requests[row[0]].back();
                once = once && requests[row[0]].size() == 1;
            }
        }
        if (!once) {
            std::ifstream reads(log);
            ADD_FAILURE() << "the reader's calls, as strace saw them:\n"
                          << std::string(std::istreambuf_iterator<char>(reads), {});
        }
    });
}

}  // namespace

namespace {

// Every slow host, early in the sweep or late, with 50 workers (the default) and with 255, in each of
// five sweeps: hosts behind links whose round trips are 300 ms, 600 ms, 1.2 s and 2 s (the last two
// answer after their workers' calls gave up, and are listed from the sweep's late listening), and
// hosts that answer only at their next beacon (307 ms and 1024 ms apart). A host whose round trip (4 s) is longer than any address is listened
// for gets no row over the packet socket in a sweep that no answer of an earlier one can reach.
// (Its answers come in during the next sweep, where they count: ARP answers carry nothing that ties
// them to one request. The kernel takes them into its table, whose entry then counts as confirmed,
// so without the capability it may be listed.) Each row comes with its host's MAC, and the echo
// figure of a host behind a slow link is its round trip.
TEST(SlowLinks, SlowHostsAreListedInEverySweep) {
    REQUIRE_LAB();
    const auto hosts = lab::host_details();
    if (!hosts.count("192.168.0.140") || hosts.at("192.168.0.140").delay_ms < 2000)
        GTEST_SKIP() << "needs the lab of slow links (e2e.slow_links)";
    const std::string too_slow = "192.168.0.140";
    std::map<std::string, std::string> expected;
    for (const auto& [ip, host] : hosts)
        if (ip != too_slow) expected[ip] = host.mac;
    const bool kernel_resolves = !lab::capability_expected() && getuid() != 0;
    run_program([&] {
        // The answers to an earlier test's requests have come in by now: its sweeps' own, and those
        // to the kernel's unicast probes of an entry it last used for an echo (5 s later, then three
        // a second apart, each answered 4 s later).
        if (!kernel_resolves) std::this_thread::sleep_for(std::chrono::seconds(10));
        bool first = true;
        for (const char* workers : {"50", "255"})
            for (int run = 1; run <= 5; ++run) {
                SCOPED_TRACE(std::string(workers) + " workers, sweep " + std::to_string(run));
                start("192.168.0.1", workers);
                // Until every expected row is complete, then a little longer for a late row.
                const auto until = Clock::now() + std::chrono::seconds(30);
                std::map<std::string, std::vector<std::string>> listed;
                const auto complete = [&] {
                    if (!summarised(automation::ControlText(控件::显示_提示信息))) return false;
                    listed.clear();
                    for (const auto& row : automation::Rows(控件::显示_扫描结果)) listed[row[0]] = row;
                    for (const auto& [ip, mac] : expected)
                        if (!listed.count(ip) || listed.at(ip)[3].empty()) return false;
                    return true;
                };
                const auto started = Clock::now();
                while (!complete() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(50));
                // A figure, not a check: the last row comes about 2 s after the slowest host's answer
                // (its own echo), which comes 2 s after its request.
                std::printf("slow links, %s workers, sweep %d: every row complete after %.1f s\n", workers, run,
                            std::chrono::duration<double>(Clock::now() - started).count());
                std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                listed = by_address(automation::Rows(控件::显示_扫描结果));
                std::map<std::string, std::string> macs;
                for (const auto& [ip, row] : listed)
                    if ((first && !kernel_resolves) || ip != too_slow) macs[ip] = row[1];
                EXPECT_EQ(macs, expected);
                first = false;
                for (const auto& [ip, row] : listed) {
                    const int delay = hosts.at(ip).delay_ms;
                    if (ip == too_slow || delay == 0 || row[3] == "No") continue;
                    // The echo crosses the slow link twice. wirefilter keeps its delays to the
                    // millisecond and has let a frame through a little early.
                    EXPECT_GE(std::stod(row[3]), 0.95 * 2 * delay / 100.0) << ip;
                    EXPECT_LT(std::stod(row[3]), 2 * (2 * delay / 100.0) + 1) << ip;
                }
            }
    });
}

}  // namespace
