// The host's own name through the probes' name queries, kept in UTF-8 on its way to the list.
#include "net/host_name.h"

#include "platform/probes/host_names.h"

void AskOwnName(platform::net::Ipv4 address, std::function<void(const OwnName&)> deliver) {
    platform::early::AskHostNameLater(address, [deliver = std::move(deliver)](auto found) {
        if (!found) return;
        const bool mdns = found->source == platform::early::NameSource::Mdns;
        deliver(OwnName{platform::UnicodeText{found->name}, mdns ? "mDNS" : "NetBIOS"});
    });
}
