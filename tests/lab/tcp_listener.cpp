// A lab host's services: it listens on the given TCP ports and logs every connection it accepts
// ("PORT FROM", one line each, written at once), then closes it without a word, so that tests can
// tell which ports were asked and how often. It reads nothing and sends nothing.
//
//   lab_tcp LOG PORT...
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/net/unique_fd.h"

namespace {

platform::UniqueFd listen_on(std::uint16_t port) {
    platform::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int yes = 1;
    setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    if (bind(fd.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || listen(fd.get(), 128) != 0) {
        std::perror("lab_tcp: bind or listen");
        std::exit(1);
    }
    return fd;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: lab_tcp LOG PORT...\n");
        return 2;
    }
    std::FILE* log = std::fopen(argv[1], "a");
    if (!log) {
        std::perror("lab_tcp: the log");
        return 1;
    }
    std::vector<std::uint16_t> ports;
    std::vector<platform::UniqueFd> listeners;
    for (int i = 2; i < argc; ++i) {
        ports.push_back(static_cast<std::uint16_t>(std::atoi(argv[i])));
        listeners.push_back(listen_on(ports.back()));
    }
    std::vector<pollfd> waiting;
    for (const auto& listener : listeners) waiting.push_back({listener.get(), POLLIN, 0});
    for (;;) {
        if (poll(waiting.data(), waiting.size(), -1) < 0 && errno != EINTR) return 1;
        for (std::size_t i = 0; i < waiting.size(); ++i) {
            if (!(waiting[i].revents & POLLIN)) continue;
            sockaddr_in peer{};
            socklen_t length = sizeof peer;
            const platform::UniqueFd connection(
                accept4(listeners[i].get(), reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC));
            if (!connection) continue;
            char from[INET_ADDRSTRLEN] = "?";
            inet_ntop(AF_INET, &peer.sin_addr, from, sizeof from);
            std::fprintf(log, "%u %s\n", ports[i], from);
            std::fflush(log);
        }
    }
}
