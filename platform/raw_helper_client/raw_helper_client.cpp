// Starting the helper, and its requests in flight, matched to their outcomes by id.
#include "platform/raw_helper_client/raw_helper_client.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/net/unique_fd.h"
#include "platform/raw_helper/capabilities.h"

extern char** environ;

namespace platform::raw_helper {
namespace {

using namespace net::helper;

// How long the helper has to say what it opened.
constexpr int kReadyWithinMs = 3000;
constexpr int kPairEnd = 3;  // where the helper finds its end

struct Client {
    UniqueFd pair;
    pid_t pid = 0;
    std::uint8_t opened = 0;
    std::atomic<bool> serving{false};
    std::mutex mutex;
    std::condition_variable room;
    std::unordered_map<std::uint32_t, std::pair<Kind, Done>> pending;
    std::uint32_t next_id = 1;
    std::once_flag reading;
};

Client& client() {
    static Client* const held = new Client;  // lives as long as the process: workers may still ask at its end
    return *held;
}

// The helper's environment: nothing of the window's but what the sanitizer builds need to report.
std::vector<std::string> helper_environment() {
    std::vector<std::string> kept;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string variable(*entry);
        static const char* const kSanitizers[] = {"ASAN_OPTIONS=", "UBSAN_OPTIONS=", "TSAN_OPTIONS=", "LSAN_OPTIONS="};
        for (const char* prefix : kSanitizers)
            if (variable.rfind(prefix, 0) == 0) kept.push_back(variable);
    }
    return kept;
}

// Starts the helper with `theirs` as its descriptor 3; its process id, or 0.
pid_t spawn(const std::string& path, int theirs) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_adddup2(&actions, theirs, kPairEnd);  // a duplicate is not closed on exec
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigaddset(&signals, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const std::vector<std::string> environment = helper_environment();
    std::vector<char*> envp;
    for (const std::string& variable : environment) envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);
    char name[] = "ostrevalen-raw-helper";
    char* argv[] = {name, nullptr};
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return failed ? 0 : pid;
}

// The helper's first message; none when it ended without one (no capability) or said nothing in time.
std::optional<Reply> ready(int pair) {
    pollfd readable{pair, POLLIN, 0};
    int waited;
    do waited = poll(&readable, 1, kReadyWithinMs);
    while (waited < 0 && errno == EINTR);
    if (waited <= 0) return std::nullopt;
    std::uint8_t message[Reply::kWireSize];
    const ssize_t length = recv(pair, message, sizeof message, MSG_DONTWAIT);
    if (length <= 0) return std::nullopt;
    std::optional<Reply> reply = Reply::read(message, static_cast<std::size_t>(length));
    if (!reply || reply->outcome != Outcome::Ready) return std::nullopt;
    return reply;
}

void start(const std::string& path) {
    Client& held = client();
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return;
    UniqueFd ours(ends[0]);
    UniqueFd theirs(ends[1]);
    // Duplicating a descriptor onto itself would keep its close-on-exec flag.
    if (theirs.get() == kPairEnd) theirs = UniqueFd(fcntl(theirs.get(), F_DUPFD_CLOEXEC, kPairEnd + 1));
    if (!theirs) return;
    const pid_t pid = spawn(path, theirs.get());
    theirs.reset();
    if (!pid) return;
    const std::optional<Reply> said = ready(ours.get());
    if (!said) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return;
    }
    held.pair = std::move(ours);
    held.pid = pid;
    held.opened = said->mac[0];
    held.serving.store(true);
}

// Hands every request still in flight the outcome of a helper that is gone.
void fail_pending(Client& held) {
    std::unordered_map<std::uint32_t, std::pair<Kind, Done>> failed;
    {
        std::lock_guard lock(held.mutex);
        held.serving.store(false);
        failed.swap(held.pending);
        held.room.notify_all();
    }
    for (auto& [id, request] : failed) {
        Reply gone;
        gone.kind = request.first;
        gone.id = id;
        gone.outcome = request.first == Kind::Resolve     ? Outcome::NoAnswer
                       : request.first == Kind::NameQuery ? Outcome::QueryNotSent
                                                          : Outcome::EchoNotSent;
        request.second(gone);
    }
}

void read_outcomes() {
    pthread_setname_np(pthread_self(), "raw-helper");  // for ps, gdb and the tests
    Client& held = client();
    for (;;) {
        std::uint8_t message[64];
        const ssize_t length = recv(held.pair.get(), message, sizeof message, 0);
        if (length < 0 && errno == EINTR) continue;
        if (length <= 0) break;
        const std::optional<Reply> reply = Reply::read(message, static_cast<std::size_t>(length));
        if (!reply) continue;
        Done done;
        {
            std::lock_guard lock(held.mutex);
            const auto found = held.pending.find(reply->id);
            if (found == held.pending.end()) continue;
            done = std::move(found->second.second);
            held.pending.erase(found);
            held.room.notify_one();
        }
        done(*reply);
    }
    fail_pending(held);
    waitpid(held.pid, nullptr, 0);
}

}  // namespace

void StartAndDropCapabilities(const std::string& helper) {
    start(helper);
    if (!DropCapabilities()) {
        std::fprintf(stderr, "ostrevalen: cap_set_proc: %s; refusing to run with a capability held\n",
                     std::strerror(errno));
        _exit(1);
    }
}

bool Resolves() { return client().serving.load() && (client().opened & kPacketSocket); }

bool Echoes() { return client().serving.load() && (client().opened & kRawIcmp); }

pid_t ProcessId() { return client().serving.load() ? client().pid : 0; }

bool Send(Request request, Done done) {
    Client& held = client();
    if (!held.serving.load()) return false;
    std::call_once(held.reading, [] { std::thread(read_outcomes).detach(); });
    {
        std::unique_lock lock(held.mutex);
        held.room.wait(lock, [&] { return held.pending.size() < kMostInFlight || !held.serving.load(); });
        if (!held.serving.load()) return false;
        if (++held.next_id == 0) ++held.next_id;  // 0 stands for a request the helper could not read
        request.id = held.next_id;
        held.pending.emplace(request.id, std::make_pair(request.kind, std::move(done)));
    }
    const Request::Wire wire = request.write();
    ssize_t sent;
    do sent = send(held.pair.get(), wire.data(), wire.size(), MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    if (sent == static_cast<ssize_t>(wire.size())) return true;
    // Not sent: unless the helper's end has failed it already, nobody will answer it.
    std::lock_guard lock(held.mutex);
    const bool still_pending = held.pending.erase(request.id) > 0;
    held.room.notify_one();
    return !still_pending;
}

std::optional<Reply> Ask(const Request& request) {
    struct Waiting {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<Reply> reply;
    };
    auto waiting = std::make_shared<Waiting>();
    if (!Send(request, [waiting](const Reply& reply) {
            std::lock_guard lock(waiting->mutex);
            waiting->reply = reply;
            waiting->done.notify_one();
        }))
        return std::nullopt;
    std::unique_lock lock(waiting->mutex);
    waiting->done.wait(lock, [&] { return waiting->reply.has_value(); });
    return waiting->reply;
}

}  // namespace platform::raw_helper
