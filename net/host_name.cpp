// The host's own name through the probes' name queries, kept in UTF-8 on its way to the list.
#include "net/host_name.h"

#include "platform/probes/host_names.h"
#include "platform/sockets/winsock.h"

void AskOwnName(const Text& address, std::function<void(const OwnName&)> deliver) {
    const std::uint32_t ip = winsock::inet_addr(address.c_str());
    if (ip == platform::kInaddrNone) return;
    platform::early::AskHostNameLater(ip, [deliver = std::move(deliver)](auto found) {
        if (!found) return;
        const bool mdns = found->source == platform::early::NameSource::Mdns;
        deliver(OwnName{platform::UnicodeText{found->name}, mdns ? "mDNS" : "NetBIOS"});
    });
}
