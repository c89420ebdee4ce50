// A host's services named and chosen from (services.h); the look itself runs on the probes' threads.
#include "net/services.h"


using platform::early::kServicePorts;
using platform::early::Service;

bool Offers(OpenPorts open, Service service, std::uint16_t port) {
    for (std::size_t i = 0; i < platform::early::kServicePortCount; ++i)
        if ((open & (1u << i)) && kServicePorts[i].service == service && (port == 0 || kServicePorts[i].port == port))
            return true;
    return false;
}

namespace {

const char* name_of(Service service) {
    switch (service) {
        case Service::Http: return "HTTP";
        case Service::Https: return "HTTPS";
        case Service::Ssh: return "SSH";
        case Service::Smb: return "SMB";
        case Service::Rdp: return "RDP";
        case Service::Ipp: return "IPP";
        case Service::Printer: return "打印";
        case Service::Nas: return "NAS";
    }
    return "";
}

}  // namespace

Text ServiceNames(OpenPorts open) {
    Text names;
    for (std::size_t i = 0; i < platform::early::kServicePortCount; ++i) {
        const Service service = kServicePorts[i].service;
        const bool told_before = i > 0 && Offers(open & ((1u << i) - 1), service);
        if (!(open & (1u << i)) || told_before) continue;
        if (!names.empty()) names += ", ";
        names += name_of(service);
    }
    return names;
}

std::optional<Text> PageAddress(const Text& address, std::optional<OpenPorts> open) {
    if (!open) return 连接文本("http://", address, "/");
    // The first page that answered, in the order a browser would try them.
    struct Page {
        std::uint16_t port;
        const char* scheme;
        const char* shown_port;
    };
    static constexpr Page kPages[] = {{80, "http://", ""},        {443, "https://", ""},
                                      {8080, "http://", ":8080"}, {8443, "https://", ":8443"},
                                      {5000, "http://", ":5000"}, {5001, "https://", ":5001"}};
    for (const Page& page : kPages)
        for (std::size_t i = 0; i < platform::early::kServicePortCount; ++i)
            if (kServicePorts[i].port == page.port && (*open & (1u << i)))
                return 连接文本(page.scheme, address, page.shown_port, "/");
    return std::nullopt;
}

void LookAtHostServices(platform::net::Ipv4 address, std::int32_t round_trip_ms,
                        std::function<void(OpenPorts)> deliver) {
    platform::early::LookAtServicesLater(address, platform::early::ServiceWait(round_trip_ms), std::move(deliver));
}
