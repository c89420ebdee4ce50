// Opening a ping socket, and the one refusal that makes the raw socket the way.
#include "platform/net/ping_socket.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

namespace platform::net {

UniqueFd OpenPingSocket() { return UniqueFd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP)); }

bool PingSocketsRefused(int error) { return error == EACCES || error == EPERM; }

}  // namespace platform::net
