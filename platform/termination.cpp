// SIGTERM through a pipe: the handler only writes a byte (async-signal-safe); a socket notifier on
// the user-interface thread reads it and runs the end there.
#include "platform/termination.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <atomic>
#include <cerrno>

#include "platform/error_line.h"

namespace platform {
namespace {

// The pipe's writing end, for the handler: it can reach nothing else.
std::atomic<int>& write_end() {
    static std::atomic<int> fd{-1};
    return fd;
}

void on_signal(int) {
    const int saved = errno;
    const char byte = 1;
    // A full pipe holds an end already: what write says is of no use here.
    if (const int fd = write_end().load(); fd >= 0) [[maybe_unused]]
        const ssize_t written = ::write(fd, &byte, 1);
    // A second request while the first is served: the signal's own default.
    ::signal(SIGTERM, SIG_DFL);
    errno = saved;
}

}  // namespace

void OnTerminationRequest(std::function<void()> end) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        ErrorLine("pipe2", errno, "SIGTERM ends the program at once");
        return;
    }
    auto* notifier = new QSocketNotifier(ends[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier, end = std::move(end)] {
        notifier->setEnabled(false);
        end();
    });
    write_end().store(ends[1]);
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGTERM, &action, nullptr) != 0) ErrorLine("sigaction SIGTERM", errno);
}

}  // namespace platform
