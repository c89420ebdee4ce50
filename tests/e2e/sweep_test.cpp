// Sweeps of the lab through the real window: the start button, the workers, real ARP, the rows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "app/main_routine.h"
#include "platform/probes/services.h"
#include "platform/testing/automation.h"
#include "platform/text/gbk.h"
#include "platform/raw_helper_client/raw_helper_client.h"
#include "runtime/program_end.h"
#include "tests/e2e/lab_support.h"
#include "tests/e2e/sweep_driver.h"
#include "tests/support/gui_test_main.h"
#include "ui/main_window.h"
#include "ui/control_names.h"

namespace {

namespace automation = platform::automation;
using namespace lab::driver;

class DefaultSweep : public testing::TestWithParam<const char*> {};

TEST_P(DefaultSweep, ListsExactlyTheHostsThatExist) {
    REQUIRE_LAB();
    // Run under a process limit: it must hold here, or the sweep proves nothing about refused threads.
    if (const char* most = std::getenv("OSTREVALEN_EXPECT_PROCESS_LIMIT")) {
        rlimit limit{};
        ASSERT_EQ(getrlimit(RLIMIT_NPROC, &limit), 0);
        ASSERT_EQ(limit.rlim_cur, std::strtoul(most, nullptr, 10));
        ASSERT_NE(getuid(), 0u) << "root's threads are not limited";
    }
    run_program([] {
        ASSERT_TRUE(automation::PasteText(控件::编辑框2, GetParam()));
        ASSERT_TRUE(automation::Click(控件::功能_主要功能));
        const Rows rows = wait_for_sweep();
        expect_exactly_the_lab_hosts(rows);
        // Every listed host counted, once the last is in.
        EXPECT_EQ(hosts_found(automation::ControlText(控件::显示_提示信息)), static_cast<int>(rows.size()));
    });
}

INSTANTIATE_TEST_SUITE_P(Workers, DefaultSweep, testing::Values("50", "255", "300", "999"),
                         [](const auto& info) { return std::string("Workers") + info.param; });

TEST(Sweep, RowsCarryTheHostsNameAndSpeed) {
    REQUIRE_LAB();
    run_program([] {
        const auto started = Clock::now();
        start("192.168.0.1", "50");
        const Rows rows = wait_for_sweep();
        const auto took = Clock::now() - started;
        const auto hosts = lab::host_details();
        ASSERT_EQ(rows.size(), hosts.size());
        int quick = 0, ordinary = 0;
        for (const auto& row : rows) {
            const lab::Host& host = hosts.at(row[0]);
            EXPECT_EQ(row[2], host.name) << row[0];
            // A host that ignores the echo shows "No" after the echo's 3 s; a late one shows its delay
            // in hundreds of milliseconds; the others answer within a millisecond on the lab's links.
            EXPECT_LE(row[3].size(), 4u) << row[0];
            if (!host.echo || !lab::echo_allowed()) {
                EXPECT_EQ(row[3], "No") << row[0];
            } else if (host.late_ms > 0) {
                const double figure = std::stod(row[3]);
                EXPECT_GE(figure, host.late_ms / 100.0) << row[0] << " " << row[3];
                EXPECT_LT(figure, host.late_ms / 100.0 + 0.4) << row[0] << " " << row[3];
            } else {
                // Well below a millisecond on the lab's links, so floored to "0", unless the machine
                // is loaded (sanitizer builds): then a few milliseconds at most.
                EXPECT_LT(std::stod(row[3]), 0.1) << row[0] << " " << row[3];
                quick += row[3] == "0" ? 1 : 0;
                ++ordinary;
            }
        }
        EXPECT_GE(quick * 2, ordinary) << "most sub-millisecond round trips read 0";
        if (lab::echo_allowed()) {
            EXPECT_GE(took, std::chrono::seconds(3));
        }
    });
}

// Each answering host's probes go out once: one echo request and one reverse lookup, whichever of
// them leaves first (both start as the host's answer comes in, off the window's thread).
TEST(Sweep, EachAnsweringHostIsEchoedAndLookedUpOnce) {
    REQUIRE_LAB();
    run_program([] {
        lab::OutgoingFrames sent;
        ASSERT_TRUE(sent.ok()) << "a packet socket needs CAP_NET_RAW";
        start("192.168.0.1", "50");
        const Rows rows = wait_for_sweep();
        std::map<std::string, int> echoes;
        std::vector<std::string> queries;
        for (const auto& frame : sent.frames()) {
            const lab::Datagram datagram = lab::parse(frame);
            if (datagram.icmp_type == 8) ++echoes[datagram.destination];
            if (datagram.destination_port == 53) queries.push_back(datagram.payload);
        }
        ASSERT_FALSE(rows.empty());
        for (const auto& row : rows) {
            if (row[0] == "192.168.0.250") continue;  // the machine's own echo stays on the machine
            EXPECT_EQ(echoes[row[0]], 1) << "echoes to " << row[0];
            // The reverse query's name: the address's octets backwards, each after its length.
            std::vector<std::string> octets;
            std::stringstream address(row[0]);
            for (std::string octet; std::getline(address, octet, '.');) octets.insert(octets.begin(), octet);
            std::string name;
            for (const std::string& octet : octets) name += static_cast<char>(octet.size()) + octet;
            name += std::string(
                "\x07"
                "in-addr\x04"
                "arpa");
            // One lookup: the resolver sends its query again, with the same id, where the server
            // refuses a name it does not know (the lab's has no upstream).
            std::set<std::string> ids;
            for (const std::string& payload : queries)
                if (payload.size() > 2 && payload.find(name) != std::string::npos) ids.insert(payload.substr(0, 2));
            EXPECT_EQ(ids.size(), 1u) << "reverse lookups of " << row[0];
        }
    });
}

// Everything the scanner puts on its link during a full sweep: ARP requests for the typed network's
// 255 addresses only, and one only to a host that answers; echo requests only to hosts that
// answered ARP, name queries only to the lab's resolver, and nothing else.
TEST(Sweep, SendsOnlyWhatTheSweepNeeds) {
    REQUIRE_LAB();
    run_program([] {
        lab::OutgoingFrames sent;
        ASSERT_TRUE(sent.ok()) << "a packet socket needs CAP_NET_RAW";
        start("192.168.0.77", "255");
        const Rows rows = wait_for_sweep();
        std::set<std::string> answered, unnamed;
        for (const auto& row : rows) {
            answered.insert(row[0]);
            if (row[2].empty()) unnamed.insert(row[0]);
        }
        const std::string resolver = "192.168.0.100";  // the lab's DNS host
        std::set<std::string> arp_targets;
        std::map<std::string, int> arp_requests;
        std::map<std::pair<std::string, int>, int> own_name_queries, connections;
        long others = 0;
        for (const auto& frame : sent.frames()) {
            const lab::Datagram datagram = lab::parse(frame);
            if (datagram.arp_request) {
                EXPECT_EQ(datagram.destination.rfind("192.168.0.", 0), 0u) << datagram.destination;
                arp_targets.insert(datagram.destination);
                ++arp_requests[datagram.destination];
            } else if (datagram.protocol == 1) {
                EXPECT_EQ(datagram.icmp_type, 8);
                EXPECT_TRUE(answered.count(datagram.destination)) << "echo to " << datagram.destination;
            } else if (datagram.protocol == 17 && datagram.destination_port == 53) {
                EXPECT_EQ(datagram.destination, resolver);
            } else if (datagram.protocol == 17 &&
                       (datagram.destination_port == 137 || datagram.destination_port == 5353)) {
                // A host that DNS does not name is asked for its own name, once each way.
                EXPECT_TRUE(unnamed.count(datagram.destination)) << "own name asked of " << datagram.destination;
                const std::pair<std::string, int> asked(datagram.destination, datagram.destination_port);
                EXPECT_EQ(++own_name_queries[asked], 1) << datagram.destination << ":" << datagram.destination_port;
            } else if (datagram.protocol == 6) {
                // A listed host is looked at for its services: one connection to each well-known
                // port (the lab's hosts refuse them all: a SYN and nothing after it).
                EXPECT_TRUE(answered.count(datagram.destination) && datagram.destination != "192.168.0.250")
                    << "connection to " << datagram.destination;
                EXPECT_EQ(datagram.tcp_flags & 0x12, 0x02) << "no SYN to " << datagram.destination;
                EXPECT_TRUE(std::any_of(std::begin(platform::early::kServicePorts),
                                        std::end(platform::early::kServicePorts),
                                        [&](const auto& known) { return known.port == datagram.destination_port; }))
                    << "port " << datagram.destination_port;
                const std::pair<std::string, int> asked(datagram.destination, datagram.destination_port);
                EXPECT_EQ(++connections[asked], 1) << datagram.destination << ":" << datagram.destination_port;
            } else {
                ++others;
            }
        }
        EXPECT_EQ(others, 0) << "frames that are neither ARP, echo, name queries nor a look at services";
        EXPECT_FALSE(connections.empty());
        EXPECT_FALSE(own_name_queries.empty());
        // Every address of the network gets a request, but the scanner's own (it needs none) and the
        // broadcast address .255 (refused before anything is sent).
        std::set<std::string> expected;
        for (int octet = 1; octet <= 254; ++octet)
            if (octet != 250) expected.insert("192.168.0." + std::to_string(octet));
        EXPECT_EQ(arp_targets, expected);
        // A host that answered is asked once: its echo goes to the MAC address that answered, and
        // nothing makes the kernel resolve it a second time. (The resolver is the kernel's to
        // resolve for the name queries; the scanner's own address needs no request.)
        for (const std::string& host : answered) {
            if (host != resolver && host != "192.168.0.250") {
                EXPECT_EQ(arp_requests[host], 1) << host;
            }
        }
    });
}

TEST(Sweep, MacTextsKeepTheirLeadingZeros) {
    REQUIRE_LAB();
    run_program([] {
        start("192.168.0.77", "50");
        bool saw_leading_zero = false, saw_f0 = false;
        for (const auto& row : wait_for_sweep()) {
            EXPECT_THAT(row[1], testing::MatchesRegex("[0-9A-F]{2}(-[0-9A-F]{2}){5}"));
            saw_leading_zero |= row[1].find("-0A-") != std::string::npos;
            saw_f0 |= row[1].find("-F0-") != std::string::npos;
        }
        EXPECT_TRUE(saw_leading_zero);
        EXPECT_TRUE(saw_f0);
    });
}

TEST(Sweep, NoWorkersEmptiesTheListAndLeavesTheStatus) {
    REQUIRE_LAB();
    run_program([] {
        start("192.168.0.1", "50");
        ASSERT_FALSE(wait_for_sweep().empty());
        const auto summary = automation::ControlText(控件::显示_提示信息);
        for (const char* count : {"0", "-5", ""}) {
            start("192.168.0.1", count);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            EXPECT_TRUE(automation::Rows(控件::显示_扫描结果).empty()) << count;
            EXPECT_EQ(automation::ControlText(控件::显示_提示信息), summary) << count;
        }
    });
}

TEST(Sweep, NetworksThatAreNotAttachedSendNothing) {
    REQUIRE_LAB();
    run_program([] {
        lab::OutgoingFrames sent;
        ASSERT_TRUE(sent.ok()) << "a packet socket needs CAP_NET_RAW";
        // The list of an earlier sweep goes, as at every start; what it says is why nothing follows.
        start("192.168.0.1", "50");
        ASSERT_FALSE(wait_for_sweep().empty());
        const std::pair<const char*, const char*> cases[] = {
            {"no address", "“no address”不是IP地址"},     {"", "未填写IP地址"},
            {"10.9.8.7", "与 10.9.8.x 无连接，未发送"},   {"127.0.0.1", "与 127.0.0.x 无连接，未发送"},
            {"224.0.0.1", "与 224.0.0.x 无连接，未发送"},
        };
        for (const auto& [address, reason] : cases) {
            const long before = sent.count();
            ASSERT_TRUE(automation::PasteText(控件::编辑框1, address));
            // Pressed from the keyboard: the button has the focus, which goes back to the address.
            ASSERT_TRUE(automation::PressKey(控件::功能_主要功能, "Space"));
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            EXPECT_EQ(automation::ControlText(控件::显示_提示信息), reason) << address;
            EXPECT_TRUE(automation::Rows(控件::显示_扫描结果).empty()) << address;
            EXPECT_EQ(automation::FocusedControl(), 控件::编辑框1) << address;
            EXPECT_EQ(sent.count(), before) << address;
        }
    });
}

TEST(Sweep, StartingAgainMidSweepEndsWithTheLastStartsList) {
    REQUIRE_LAB();
    run_program([] {
        // Ten starts in a row, each while the one before is still sweeping.
        for (int i = 0; i < 10; ++i) {
            start("192.168.0.1", i % 3 == 0 ? "999" : i % 2 ? "255" : "20");
            std::this_thread::sleep_for(std::chrono::milliseconds(30 + 40 * i));
        }
        start("192.168.0.1", "50");
        expect_exactly_the_lab_hosts(wait_for_sweep());
    });
}

// The capability sets and the sandbox of a process from /proc/PID/status: CapEff, CapPrm, CapInh,
// CapAmb, NoNewPrivs and Seccomp.
std::map<std::string, unsigned long long> process_status(const std::string& pid = "self") {
    std::map<std::string, unsigned long long> fields;
    std::ifstream status("/proc/" + pid + "/status");
    for (std::string line; std::getline(status, line);)
        for (const char* name : {"CapEff", "CapPrm", "CapInh", "CapAmb", "NoNewPrivs", "Seccomp"})
            if (line.rfind(std::string(name) + ":", 0) == 0)
                fields[name] = std::stoull(line.substr(std::strlen(name) + 1), nullptr, name[0] == 'C' ? 16 : 10);
    return fields;
}

// What the style probe found: its walks of the descriptors, and the most packet and raw sockets
// one walk found.
struct ProbeFindings {
    std::string opening;
    int walks = -1, packet = -1, raw = -1;
};
ProbeFindings style_probe_findings() {
    const char* folder = std::getenv("XDG_RUNTIME_DIR");
    ProbeFindings found;
    if (!folder) return found;
    std::ifstream probe(std::string(folder) + "/style-probe.txt");
    std::getline(probe, found.opening);
    std::string word;
    probe >> word >> found.walks >> word >> found.packet >> word >> found.raw;
    return found;
}

// An ordinary user whose copy of the program carries no capability at all, beside a raw-socket helper
// that carries only cap_net_raw (permitted, not effective; no root, no setuid), where ping sockets
// are not allowed, and with a style plugin of their own on QT_PLUGIN_PATH. The window's process
// holds no capability and no packet or raw socket, at start and all through the sweep, so the
// plugin can use none and nothing of its own goes on the wire. The helper holds no capability
// either, with no_new_privs and its seccomp filter. Yet the sweep goes over the helper's packet
// socket: every host, silent addresses given up within about a second, no datagram of the kernel's
// path.
TEST(Privileges, AnOrdinaryUserWithOnlyNetRawSweepsOverPacketSocketsWithEveryCapabilityDropped) {
    REQUIRE_LAB();
    if (!lab::capability_expected()) GTEST_SKIP() << "run as nobody with cap_net_raw (e2e.sweep.net_raw)";
    ASSERT_NE(getuid(), 0u);
    run_program([] {
        for (const auto& [name, value] : process_status()) {
            if (name == "NoNewPrivs" || name == "Seccomp") continue;  // the window may start programs
            EXPECT_EQ(value, 0u) << name;
        }
        const pid_t helper = platform::raw_helper::ProcessId();
        ASSERT_NE(helper, 0) << "the raw-socket helper serves";
        const auto sandbox = process_status(std::to_string(helper));
        ASSERT_EQ(sandbox.size(), 6u);
        for (const char* set : {"CapEff", "CapPrm", "CapInh", "CapAmb"}) EXPECT_EQ(sandbox.at(set), 0u) << set;
        EXPECT_EQ(sandbox.at("NoNewPrivs"), 1u);
        EXPECT_EQ(sandbox.at("Seccomp"), 2u) << "a seccomp filter";

        EXPECT_EQ(style_probe_findings().opening, "socket refused: Operation not permitted")
            << "the user's style plugin";
        lab::OutgoingFrames sent;
        ASSERT_TRUE(sent.ok());
        const int walks_before = style_probe_findings().walks;
        start("192.168.0.1", "255");
        expect_exactly_the_lab_hosts(wait_for_sweep());
        const ProbeFindings found = style_probe_findings();
        EXPECT_GT(found.walks, walks_before) << "the plugin walked the descriptors during the sweep";
        EXPECT_EQ(found.packet, 0) << "packet sockets in the window's process";
        EXPECT_EQ(found.raw, 0) << "raw sockets in the window's process";

        const auto hosts = lab::hosts();
        std::map<std::string, std::vector<double>> silent_requests;
        int foreign = 0;
        for (std::size_t i = 0; i < sent.frames().size(); ++i) {
            const std::vector<unsigned char>& frame = sent.frames()[i];
            const bool probe_frame = frame.size() >= 14 && frame[12] == 0x88 && frame[13] == 0xB5;
            const bool forged = frame.size() >= 34 && frame[12] == 0x08 && frame[13] == 0x00 && frame[26] == 192 &&
                                frame[27] == 168 && frame[28] == 0 && frame[29] == 77;
            if (probe_frame || forged) ++foreign;
            const lab::Datagram datagram = lab::parse(frame);
            if (datagram.arp_request && !hosts.count(datagram.destination))
                silent_requests[datagram.destination].push_back(sent.times()[i]);
        }
        EXPECT_EQ(foreign, 0) << "frames of the plugin's on the wire";
        EXPECT_EQ(lab::kernel_resolution_triggers(sent.frames()), 0);
        EXPECT_GT(silent_requests.size(), 200u);
        // The helper's own schedule, paced: at most three requests per silent address, at least
        // 350 ms apart, all within its sweep's 2 s; never two requests of the sweep at once.
        std::vector<double> every;
        for (const auto& [address, times] : silent_requests) {
            EXPECT_LE(times.size(), 3u) << address;
            for (std::size_t i = 1; i < times.size(); ++i) EXPECT_GT(times[i] - times[i - 1], 0.34) << address;
            EXPECT_LT(times.back() - times.front(), 2.0) << address << " still asked for after two seconds";
            every.insert(every.end(), times.begin(), times.end());
        }
        std::sort(every.begin(), every.end());
        for (std::size_t i = 2; i < every.size(); ++i)
            EXPECT_GT(every[i] - every[i - 2], 0.001) << "three requests within a millisecond";
    });
}

// Installed without its raw-socket helper (tests/e2e/without_library.sh raw-helper), the program
// starts all the same, with no box and no helper, and sweeps the kernel's way: every host.
TEST(Privileges, WithoutItsHelperTheProgramSweepsTheKernelsWay) {
    REQUIRE_LAB();
    const char* missing = std::getenv("OSTREVALEN_MISSING_LIBRARY");
    if (!missing || std::string(missing).find("/raw-helper") == std::string::npos)
        GTEST_SKIP() << "run without the helper (e2e.sweep.without_helper)";
    EXPECT_EQ(platform::raw_helper::ProcessId(), 0);
    EXPECT_FALSE(platform::raw_helper::Resolves());
    run_program([] {
        start("192.168.0.1", "255");
        expect_exactly_the_lab_hosts(wait_for_sweep());
    });
}

// Whether the process has ended: gone, or a zombie that nobody has reaped yet.
bool ended(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("State:", 0) == 0) return line.find('Z') != std::string::npos;
    return true;
}

// The window killed mid-sweep, with no chance to clean up: its end of the pair closes with it, and
// the helper ends within a second, whatever it had in flight.
TEST(SweepDeath, AKilledWindowTakesItsHelperWithItWithinASecond) {
    REQUIRE_LAB();
    if (!platform::raw_helper::ProcessId()) GTEST_SKIP() << "no raw-socket helper serves here";
    const std::string file = testing::TempDir() + "/killed-window-helper";
    std::remove(file.c_str());
    EXPECT_EXIT(
        {
            std::thread([file] {
                automation::WaitForWindow(10000);
                start("192.168.0.1", "255");
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                std::ofstream(file) << platform::raw_helper::ProcessId() << " "
                                    << std::chrono::steady_clock::now().time_since_epoch().count() << std::endl;
                raise(SIGKILL);
            }).detach();
            运行时_结束程序(主程序(主窗口描述()));
        },
        testing::KilledBySignal(SIGKILL), "");
    pid_t helper = 0;
    std::chrono::steady_clock::rep killed = 0;
    std::ifstream(file) >> helper >> killed;
    ASSERT_GT(helper, 0);
    const auto kill_time = std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(killed));
    const auto limit = kill_time + std::chrono::seconds(1);
    while (!ended(helper) && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(ended(helper)) << "the helper " << helper << " outlived its window by a second";
    std::printf("the helper had ended %.0f ms after its window was killed\n",
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - kill_time).count());
}

// Closing the window while 255 workers are inside their probes ends the program as any close does:
// the maker's page once, exit code 0, no hang and no fault (the sanitizer builds run this too).
TEST(SweepDeath, ClosingMidSweepEndsWithZeroAndTheMakersPage) {
    REQUIRE_LAB();
    const std::string opened = test_support::install_recording_opener();
    std::ofstream(opened, std::ios::trunc).flush();  // what earlier tests of this process opened
    EXPECT_EXIT(
        {
            std::thread([] {
                automation::WaitForWindow(10000);
                start("192.168.0.1", "255");
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
                const std::size_t rows = automation::Rows(控件::显示_扫描结果).size();
                std::fprintf(stderr, "closed after %zu rows\n", rows);
                std::fflush(stderr);
                automation::CloseMainWindow();
            }).detach();
            运行时_结束程序(主程序(主窗口描述()));
        },
        testing::ExitedWithCode(0), testing::ContainsRegex("closed after [0-9]+ rows"));
    EXPECT_EQ(test_support::opened_pages(opened, 1), std::vector<std::string>{制造商_网址});
}

// The helper killed 0.3 s into a sweep, as the out-of-memory killer or a fault would: that sweep
// still lists every host (what was in flight and what was still to come goes the kernel's way at
// once), the death is said once on the error output, and the next sweep starts a new helper, whose
// echo figures are real: each host's round trip, across its slow link too.
TEST(HelperDeath, AKilledHelperLosesNoHostOfItsSweepAndTheNextSweepStartsANewOne) {
    REQUIRE_LAB();
    const auto hosts = lab::host_details();
    if (!hosts.count("192.168.0.5") || hosts.at("192.168.0.5").delay_ms != 400)
        GTEST_SKIP() << "needs the lab of a dying helper (e2e.helper_death)";
    if (!platform::raw_helper::ProcessId()) GTEST_SKIP() << "no raw-socket helper serves here";
    testing::internal::CaptureStderr();
    run_program([&] {
        const pid_t first = platform::raw_helper::ProcessId();
        start("192.168.0.1", "50");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_EQ(kill(first, SIGKILL), 0);
        {
            SCOPED_TRACE("the sweep its helper died in");
            const Rows rows = wait_for_sweep();
            expect_exactly_the_lab_hosts(rows);
            std::printf("the helper %d killed 0.3 s into the sweep: %zu rows of %zu hosts\n", static_cast<int>(first),
                        rows.size(), lab::hosts().size());
        }
        EXPECT_EQ(platform::raw_helper::ProcessId(), 0) << "no helper until the next sweep";
        start("192.168.0.1", "50");
        const Rows rows = wait_for_sweep();
        SCOPED_TRACE("the next sweep");
        expect_exactly_the_lab_hosts(rows);
        const pid_t second = platform::raw_helper::ProcessId();
        EXPECT_NE(second, 0);
        EXPECT_NE(second, first);
        EXPECT_TRUE(platform::raw_helper::Resolves());
        std::printf("the next sweep, with the helper %d: %zu rows;", static_cast<int>(second), rows.size());
        for (const auto& row : rows) std::printf(" %s=%s", row[0].c_str(), row[3].c_str());
        std::printf("\n");
        for (const auto& row : rows) {
            const lab::Host& host = hosts.at(row[0]);
            if (!host.echo || !lab::echo_allowed()) continue;
            ASSERT_NE(row[3], "No") << row[0];
            // The echo crosses the slow link twice (wirefilter may let a frame through a little early).
            EXPECT_GE(std::stod(row[3]), 0.95 * 2 * host.delay_ms / 100.0) << row[0];
            EXPECT_LT(std::stod(row[3]), 2 * (2 * host.delay_ms / 100.0) + 1) << row[0];
        }
    });
    const std::string said = testing::internal::GetCapturedStderr();
    std::size_t deaths = 0;
    for (auto at = said.find("the raw-socket helper (process"); at != std::string::npos;
         at = said.find("the raw-socket helper (process", at + 1))
        ++deaths;
    EXPECT_EQ(deaths, 1u) << said;
}

// The helper stopped 0.3 s into a sweep (SIGSTOP, as any process of the same user may send): it
// says nothing more with requests in flight, so within about a second it is taken for stuck and
// killed, and that sweep lists every host the kernel's way. The next sweep starts a new helper
// with real echo figures. Stopped in its turn, idle, and its window killed, that one ends with it.
TEST(HelperDeath, AStoppedHelperLosesNoHostOfItsSweepAndNoneOutlivesItsWindow) {
    REQUIRE_LAB();
    const auto hosts = lab::host_details();
    if (!hosts.count("192.168.0.5") || hosts.at("192.168.0.5").delay_ms != 400)
        GTEST_SKIP() << "needs the lab of a dying helper (e2e.helper_death)";
    if (!platform::raw_helper::ProcessId()) GTEST_SKIP() << "no raw-socket helper serves here";
    // One of each user's: the same test runs as root and as nobody.
    const std::string file = testing::TempDir() + "/stopped-helper-" + std::to_string(getuid());
    std::remove(file.c_str());
    EXPECT_EXIT(
        {
            std::thread([file] {
                automation::WaitForWindow(10000);
                std::ofstream said(file);
                const pid_t first = platform::raw_helper::ProcessId();
                start("192.168.0.1", "50");
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                kill(first, SIGSTOP);
                const Rows stopped_in = wait_for_sweep();
                said << first << " " << platform::raw_helper::ProcessId() << "\n";
                for (const auto& row : stopped_in) said << row[0] << " ";
                said << "\n";
                start("192.168.0.1", "50");
                const Rows next = wait_for_sweep();
                const pid_t second = platform::raw_helper::ProcessId();
                for (const auto& row : next) said << row[0] << "=" << row[3] << " ";
                said << "\n"
                     << second << " " << std::chrono::steady_clock::now().time_since_epoch().count() << std::endl;
                kill(second, SIGSTOP);
                raise(SIGKILL);
            }).detach();
            运行时_结束程序(主程序(主窗口描述()));
        },
        testing::KilledBySignal(SIGKILL), "");
    std::ifstream said(file);
    pid_t first = 0, serving_after = -1, second = 0;
    std::string stopped_in, next;
    said >> first >> serving_after;
    said.ignore();
    std::getline(said, stopped_in);
    std::getline(said, next);
    std::chrono::steady_clock::rep killed = 0;
    said >> second >> killed;
    ASSERT_GT(first, 0) << "the child said nothing";
    EXPECT_TRUE(ended(first)) << "the stopped helper " << first << " is killed and reaped";
    EXPECT_EQ(serving_after, 0) << "no helper until the next sweep";
    std::printf("the sweep its helper was stopped in: %s\nthe next sweep, with the helper %d: %s\n", stopped_in.c_str(),
                static_cast<int>(second), next.c_str());
    std::istringstream listed(stopped_in);
    std::set<std::string> addresses{std::istream_iterator<std::string>(listed), {}};
    std::set<std::string> expected;
    for (const auto& [address, mac] : lab::hosts()) expected.insert(address);
    EXPECT_EQ(addresses, expected) << "the sweep its helper was stopped in lists every host";
    ASSERT_GT(second, 0);
    EXPECT_NE(second, first);
    std::istringstream figures(next);
    std::map<std::string, std::string> speeds;
    for (std::string entry; figures >> entry;)
        speeds[entry.substr(0, entry.find('='))] = entry.substr(entry.find('=') + 1);
    EXPECT_EQ(speeds.size(), expected.size()) << "the next sweep lists every host";
    for (const auto& [address, speed] : speeds) {
        const lab::Host& host = hosts.at(address);
        if (host.echo && lab::echo_allowed()) {
            EXPECT_NE(speed, "No") << address;
        }
    }
    const auto limit =
        std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(killed)) + std::chrono::seconds(1);
    while (!ended(second) && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(ended(second)) << "the stopped helper " << second << " outlived its window by a second";
}

}  // namespace

namespace {

// Not a test: the scripts in bench/ run it to time a full sweep from the press to the last full row.
TEST(DISABLED_Bench, SweepTime) {
    REQUIRE_LAB();
    const char* workers = std::getenv("OSTREVALEN_BENCH_WORKERS");
    run_program([&] {
        ASSERT_TRUE(automation::PasteText(控件::编辑框2, workers ? workers : "50"));
        // All the lab's hosts, or as many as OSTREVALEN_BENCH_ROWS says (a lab with a host that no
        // sweep can list in time).
        const char* rows = std::getenv("OSTREVALEN_BENCH_ROWS");
        const std::size_t expected = rows ? std::strtoul(rows, nullptr, 10) : lab::hosts().size();
        const auto started = Clock::now();
        // On the system clock too, to line the window's figure up with a capture of the wire.
        const double started_epoch =
            std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        ASSERT_TRUE(automation::Click(控件::功能_主要功能));
        // Full rows: every host listed and its speed cell, the last one written, filled in. Asked
        // often and cheaply, so that the asking neither delays the window's thread nor the figure.
        while (automation::RowsWithCell(控件::显示_扫描结果, ListColumn::Speed) < expected &&
               Clock::now() - started < std::chrono::seconds(120))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        // The silent addresses' probes go on after the last row; the CPU of the whole sweep is read
        // once they are over.
        if (const char* linger = std::getenv("OSTREVALEN_BENCH_LINGER_MS"))
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(linger)));
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        // The rows whose speed is a figure: "No" is an echo that had no reply.
        const auto rows_now = automation::Rows(控件::显示_扫描结果);
        const auto with_speed = std::count_if(rows_now.begin(), rows_now.end(), [](const auto& row) {
            return row.size() > ListColumn::Speed && !row[ListColumn::Speed].empty() && row[ListColumn::Speed] != "No";
        });
        std::printf(
            "BENCH workers=%s rows=%zu seconds=%.3f peak_rss_mib=%.1f cpu_seconds=%.2f started_epoch=%.6f "
            "with_speed=%zu\n",
            workers ? workers : "50", rows_now.size(), seconds, usage.ru_maxrss / 1024.0, cpu, started_epoch,
            static_cast<std::size_t>(with_speed));
    });
}

}  // namespace
