// Starting the helper, and its requests in flight, matched to their outcomes by id.
#include "platform/raw_helper_client/raw_helper_client.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/error_line.h"
#include "platform/net/retry.h"
#include "platform/net/unique_fd.h"
#include "platform/raw_helper/capabilities.h"
#include "platform/thread.h"

extern char** environ;

namespace platform::raw_helper {
namespace {

using namespace net::helper;

// How long the helper has to say what it opened.
constexpr int kReadyWithinMs = 3000;
// A helper with requests in flight that has said nothing for this long is asked whether it serves
// (Alive); one that has still said nothing after kStuckAfterMs is stuck (stopped, wedged): it is
// killed, and what it had in flight goes the kernel's way. Its ARP answers and echo outcomes come
// every few milliseconds while a sweep runs, and an Alive is answered at once.
constexpr int kQuietMs = 250;
constexpr int kStuckAfterMs = 1000;
constexpr int kPairEnd = 3;  // where the helper finds its end

// One helper process and the pair to it. A helper that dies is replaced by a new one (StartAgain),
// with a session of its own: what was in flight with the old one ends with it.
struct Session {
    UniqueFd pair;
    pid_t pid = 0;
    bool reading = false;  // its reading thread runs (started at its first request)
};

struct Pending {
    Done done;
    std::shared_ptr<Session> session;
};

struct Client {
    std::string path;  // the helper's program file, for a new one
    std::atomic<bool> serving{false};
    std::atomic<std::uint8_t> opened{0};
    std::atomic<pid_t> pid{0};
    std::atomic<bool> started{false};  // one served at start
    std::mutex starting;               // held while a new helper starts
    std::mutex mutex;
    std::condition_variable room;
    std::shared_ptr<Session> session;  // the one that serves; null when none does
    std::unordered_map<std::uint32_t, Pending> pending;
    std::uint32_t next_id = 1;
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
    const int waited = RetryOnInterrupt([&] { return poll(&readable, 1, kReadyWithinMs); });
    if (waited <= 0) return std::nullopt;
    std::uint8_t message[Reply::kWireSize];
    const ssize_t length = recv(pair, message, sizeof message, MSG_DONTWAIT);
    if (length <= 0) return std::nullopt;
    std::optional<Reply> reply = Reply::read(message, static_cast<std::size_t>(length));
    if (!reply || reply->outcome != Outcome::Ready) return std::nullopt;
    return reply;
}

// Starts a helper and waits for it to say what it opened; it serves from then on as the client's
// session (`reading`: the calling thread goes on to read its outcomes). False when none serves.
bool start(const std::string& path, bool reading = false) {
    Client& held = client();
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return false;
    UniqueFd ours(ends[0]);
    UniqueFd theirs(ends[1]);
    // Duplicating a descriptor onto itself would keep its close-on-exec flag.
    if (theirs.get() == kPairEnd) theirs = UniqueFd(fcntl(theirs.get(), F_DUPFD_CLOEXEC, kPairEnd + 1));
    if (!theirs) return false;
    const pid_t pid = spawn(path, theirs.get());
    theirs.reset();
    if (!pid) return false;
    const std::optional<Reply> said = ready(ours.get());
    if (!said) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return false;
    }
    auto session = std::make_shared<Session>();
    session->pair = std::move(ours);
    session->pid = pid;
    session->reading = reading;
    std::lock_guard lock(held.mutex);
    held.session = std::move(session);
    held.opened.store(said->mac[0]);
    held.pid.store(pid);
    held.serving.store(true);
    return true;
}

// Hands every request still in flight with `gone` the outcome of a helper that is gone: none.
void fail_pending(Client& held, const std::shared_ptr<Session>& gone) {
    std::vector<Done> failed;
    {
        std::lock_guard lock(held.mutex);
        if (held.session == gone) {
            held.session.reset();
            held.serving.store(false);
            held.pid.store(0);
        }
        for (auto it = held.pending.begin(); it != held.pending.end();)
            if (it->second.session == gone) {
                failed.push_back(std::move(it->second.done));
                it = held.pending.erase(it);
            } else {
                ++it;
            }
        held.room.notify_all();
    }
    for (const Done& done : failed) done(std::nullopt);
}

// Why a helper ended, for the one line the error output gets.
std::string ending(int status) {
    if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
    if (WIFEXITED(status)) return "exited with " + std::to_string(WEXITSTATUS(status));
    return "ended";
}

bool in_flight_with(Client& held, const std::shared_ptr<Session>& session) {
    std::lock_guard lock(held.mutex);
    return std::any_of(held.pending.begin(), held.pending.end(),
                       [&](const auto& entry) { return entry.second.session == session; });
}

// Asks the helper whether it serves, without waiting for room on the pair: a helper that has none
// left is not reading, and is stuck all the same.
void ask_alive(const Session& session) {
    Request alive;
    alive.kind = Kind::Alive;  // id 0: its outcome matches no request
    const Request::Wire wire = alive.write();
    RetryOnInterrupt([&] { return send(session.pair.get(), wire.data(), wire.size(), MSG_DONTWAIT | MSG_NOSIGNAL); });
}

// Reads the session's outcomes until its helper is gone, fails, or is stuck; then that helper is
// ended for good: killed (whatever it is doing, stopped or not), what it had in flight handed back
// as none, reaped, and its pair closed with the last of the session.
void read_outcomes(const std::shared_ptr<Session>& session) {
    Client& held = client();
    int quiet_ms = 0;  // how long the helper has said nothing while requests were in flight
    const char* why = nullptr;
    for (;;) {
        pollfd readable{session->pair.get(), POLLIN, 0};
        const int ready = RetryOnInterrupt([&] { return poll(&readable, 1, kQuietMs); });
        if (ready < 0) {
            why = "could not be read from";
            break;
        }
        if (ready == 0) {
            if (!in_flight_with(held, session)) {
                quiet_ms = 0;
                continue;
            }
            quiet_ms += kQuietMs;
            if (quiet_ms >= kStuckAfterMs) {
                why = "stopped answering";
                break;
            }
            ask_alive(*session);
            continue;
        }
        std::uint8_t message[64];
        const ssize_t length =
            RetryOnInterrupt([&] { return recv(session->pair.get(), message, sizeof message, MSG_DONTWAIT); });
        if (length < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        // The window never closes or shuts down its end while it runs: the helper died (killed,
        // out of memory, a fault), or something in this process broke the pair.
        if (length <= 0) break;
        quiet_ms = 0;
        const std::optional<Reply> reply = Reply::read(message, static_cast<std::size_t>(length));
        if (!reply) continue;
        Done done;
        {
            std::lock_guard lock(held.mutex);
            const auto found = held.pending.find(reply->id);
            if (found == held.pending.end() || found->second.session != session) continue;
            // A resolution that listens on past its usual time hears so and stays in flight.
            if (reply->outcome == Outcome::Silent) {
                done = found->second.done;
            } else {
                done = std::move(found->second.done);
                held.pending.erase(found);
                held.room.notify_one();
            }
        }
        done(*reply);
    }
    // Killed before it is waited for (a helper still alive behind a broken pair would otherwise be
    // waited for for ever), and reaped before what it had in flight goes the other way: no sweep
    // starts another while it lives. Said once.
    kill(session->pid, SIGKILL);
    int status = 0;
    RetryOnInterrupt([&] { return waitpid(session->pid, &status, 0); });
    fail_pending(held, session);
    ErrorLine("the raw-socket helper (process " + std::to_string(session->pid) + ") " +
              (why ? std::string(why) + " and was killed" : ending(status)) +
              "; resolving the kernel's way until the next sweep starts a new one");
}

// Its reading thread, started at its first request (not before: the window's first thing must start
// no thread). Called with the client's lock held, before anything of the session is pending. A
// helper that nobody could read is as good as gone: it is ended, and said so, at once.
bool start_reading(Client& held, const std::shared_ptr<Session>& session) {
    session->reading = StartThread("raw-helper", [session] { read_outcomes(session); });
    if (session->reading) return true;
    if (held.session == session) {
        held.session.reset();
        held.serving.store(false);
        held.pid.store(0);
    }
    kill(session->pid, SIGKILL);
    waitpid(session->pid, nullptr, 0);
    ErrorLine("no thread could be had to read the raw-socket helper (process " + std::to_string(session->pid) +
              "); resolving the kernel's way until the next sweep starts a new one");
    return false;
}

// Starts a helper that replaces one gone, on a thread of its own that then reads its outcomes: the
// helper's parent-death signal follows the thread that started it, and this one lives exactly as
// long as that helper serves. True when it serves.
bool start_with_reader(const std::string& path) {
    auto started = std::make_shared<std::promise<bool>>();
    std::future<bool> serving = started->get_future();
    const bool reading = StartThread("raw-helper", [path, started] {
        const bool serves = start(path, true);
        std::shared_ptr<Session> session;
        if (serves) {
            std::lock_guard lock(client().mutex);
            session = client().session;
        }
        started->set_value(serves);
        if (session) read_outcomes(session);
    });
    if (!reading) return false;  // no thread for it: the kernel's way
    return serving.get();
}

// Whether the helper's end of the pair has closed (it died while nothing was asked of it).
bool hung_up(const Session& session) {
    pollfd closed{session.pair.get(), POLLRDHUP, 0};
    return poll(&closed, 1, 0) > 0 && (closed.revents & (POLLHUP | POLLRDHUP | POLLERR));
}

}  // namespace

void StartAndDropCapabilities(const std::string& helper) {
    client().path = helper;  // before any other thread: read unlocked from here on
    client().started.store(start(helper));
    if (!DropCapabilities()) {
        ErrorLine("cap_set_proc", errno, "refusing to run with a capability held");
        _exit(1);
    }
}

bool Resolves() { return client().serving.load() && (client().opened.load() & kPacketSocket); }

bool Echoes() { return client().serving.load() && (client().opened.load() & kRawIcmp); }

bool ResolvedAtStart() { return client().started.load() && (client().opened.load() & kPacketSocket); }

bool StartAgain() {
    Client& held = client();
    if (!held.started.load()) return false;
    std::lock_guard starting(held.starting);  // one at a time: two callers must not start two
    {
        std::lock_guard lock(held.mutex);
        if (held.session && hung_up(*held.session)) {
            // Died idle: its reader (started now if it had none) reaps it and says so; a new one
            // serves from here.
            if (!held.session->reading) start_reading(held, held.session);
            held.session.reset();
            held.serving.store(false);
            held.pid.store(0);
        }
        if (held.session) return true;
    }
    return start_with_reader(held.path);
}

pid_t ProcessId() { return client().pid.load(); }

bool Send(Request request, Done done, int socket) {
    Client& held = client();
    std::shared_ptr<Session> session;
    {
        std::unique_lock lock(held.mutex);
        // What a helper that died had in flight is gone with it before a new one serves: all that
        // is pending is the serving one's.
        held.room.wait(lock, [&] { return !held.session || held.pending.size() < kMostInFlight; });
        if (!held.session) return false;
        session = held.session;
        if (!session->reading && !start_reading(held, session)) return false;
        if (++held.next_id == 0) ++held.next_id;  // 0 stands for a request the helper could not read
        request.id = held.next_id;
        held.pending.emplace(request.id, Pending{std::move(done), session});
    }
    const ssize_t sent = RetryOnInterrupt([&] { return SendRequest(session->pair.get(), request, socket); });
    if (sent == static_cast<ssize_t>(Request::kWireSize)) return true;
    // Not sent: unless the helper's end has failed it already, nobody will answer it.
    std::lock_guard lock(held.mutex);
    const bool still_pending = held.pending.erase(request.id) > 0;
    held.room.notify_one();
    return !still_pending;
}

std::optional<Reply> Ask(const Request& request, int socket) {
    struct Waiting {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<Reply> reply;
        bool answered = false;
    };
    auto waiting = std::make_shared<Waiting>();
    if (!Send(
            request,
            [waiting](const std::optional<Reply>& reply) {
                std::lock_guard lock(waiting->mutex);
                waiting->reply = reply;
                waiting->answered = true;
                waiting->done.notify_one();
            },
            socket))
        return std::nullopt;
    std::unique_lock lock(waiting->mutex);
    waiting->done.wait(lock, [&] { return waiting->answered; });
    return waiting->reply;
}

}  // namespace platform::raw_helper
