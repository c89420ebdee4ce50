// The ports a host is looked at on, the names its services are told by, and the page 打开网页
// opens from what answered.
#include <gtest/gtest.h>

#include <set>

#include "net/services.h"

namespace {

using platform::early::kServicePorts;
using platform::early::Service;

// The ports' bits from a list of ports.
OpenPorts open_ports(const std::vector<std::uint16_t>& ports) {
    OpenPorts open = 0;
    for (const std::uint16_t port : ports)
        for (std::size_t i = 0; i < platform::early::kServicePortCount; ++i)
            if (kServicePorts[i].port == port) open |= static_cast<OpenPorts>(1u << i);
    return open;
}

TEST(Services, EachWellKnownPortOnceWithItsService) {
    const std::vector<std::pair<std::uint16_t, Service>> expected = {
        {80, Service::Http},      {8080, Service::Http}, {443, Service::Https}, {8443, Service::Https},
        {22, Service::Ssh},       {445, Service::Smb},   {3389, Service::Rdp},  {631, Service::Ipp},
        {9100, Service::Printer}, {5000, Service::Nas},  {5001, Service::Nas}};
    ASSERT_EQ(platform::early::kServicePortCount, expected.size());
    std::set<std::uint16_t> seen;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(kServicePorts[i].port, expected[i].first) << i;
        EXPECT_EQ(kServicePorts[i].service, expected[i].second) << i;
        EXPECT_TRUE(seen.insert(kServicePorts[i].port).second) << kServicePorts[i].port << " twice";
    }
}

TEST(Services, NamedOnceEachInThePortsOrder) {
    struct Case {
        std::vector<std::uint16_t> ports;
        Text names;
    };
    for (const Case& c : std::vector<Case>{{{}, ""},
                                           {{80, 22}, "HTTP, SSH"},
                                           {{22, 443, 80}, "HTTP, HTTPS, SSH"},
                                           {{80, 8080, 443, 8443}, "HTTP, HTTPS"},
                                           {{5000, 5001}, "NAS"},
                                           {{445, 3389, 631, 9100}, "SMB, RDP, IPP, 打印"},
                                           {{1, 2, 3}, ""}})
        EXPECT_EQ(ServiceNames(open_ports(c.ports)), c.names) << c.names;
}

TEST(Services, ThePageOpenedIsTheOneThatAnswered) {
    const Text ip = "192.168.0.7";
    struct Case {
        std::optional<std::vector<std::uint16_t>> ports;  // none: not looked at
        std::optional<Text> page;
    };
    for (const Case& c : std::vector<Case>{
             {std::nullopt, "http://192.168.0.7/"},
             {{{80}}, "http://192.168.0.7/"},
             {{{80, 443}}, "http://192.168.0.7/"},
             {{{80, 8080, 22}}, "http://192.168.0.7/"},
             {{{443}}, "https://192.168.0.7/"},
             {{{443, 8443}}, "https://192.168.0.7/"},
             {{{8080}}, "http://192.168.0.7:8080/"},
             {{{8080, 22}}, "http://192.168.0.7:8080/"},
             {{{8443}}, "https://192.168.0.7:8443/"},
             {{{5000, 5001}}, "http://192.168.0.7:5000/"},
             {{{5001}}, "https://192.168.0.7:5001/"},
             {{{22, 445}}, std::nullopt},
             {{{}}, std::nullopt},
         }) {
        const std::optional<OpenPorts> open = c.ports ? std::optional(open_ports(*c.ports)) : std::nullopt;
        EXPECT_EQ(PageAddress(ip, open), c.page) << (c.page ? *c.page : Text("none"));
    }
}

TEST(Services, ASlowLinkGivesEachConnectionLonger) {
    using std::chrono::milliseconds;
    EXPECT_EQ(platform::early::ServiceWait(-1), milliseconds(500));
    EXPECT_EQ(platform::early::ServiceWait(0), milliseconds(500));
    EXPECT_EQ(platform::early::ServiceWait(10), milliseconds(540));
    EXPECT_EQ(platform::early::ServiceWait(300), milliseconds(1700));
    EXPECT_EQ(platform::early::ServiceWait(2000), milliseconds(3000));
}

}  // namespace
