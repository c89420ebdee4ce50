// A minimal X session manager (XSMP over ICE) that ends a session the way a desktop's log-off does:
// it starts the program with SESSION_MANAGER pointing at itself and, once the program has registered
// and this process has received SIGUSR1 (the caller has seen the window), asks it to save itself for
// a shut-down with interaction allowed, reports the answer, then tells it to die and reports how it
// ended.
//
//   session_manager PROGRAM [ARGS...]
// Prints "registered", "save-yourself-done success=N", "cancelled" (if the program refused the
// shut-down) and "exit N" lines; exits 0 when the program ended, 1 otherwise.
#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Session {
    std::vector<IceConn> connections;
    SmsConn client = nullptr;
    bool registered = false;
    bool asked = false;
};

volatile sig_atomic_t g_log_off = 0;  // set by SIGUSR1

Session& session() {
    static Session the_session;
    return the_session;
}

void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

Status register_client(SmsConn connection, SmPointer, char*) {
    char* id = SmsGenerateClientID(connection);
    SmsRegisterClientReply(connection, id ? id : const_cast<char*>("ostrevalen-test-client"));
    std::free(id);
    session().client = connection;
    session().registered = true;
    say("registered");
    return 1;
}

void interact_request(SmsConn connection, SmPointer, int) { SmsInteract(connection); }
void interact_done(SmsConn, SmPointer, Bool cancel) {
    if (cancel) say("cancelled");
}
void save_yourself_request(SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}
void save_yourself_phase2_request(SmsConn connection, SmPointer) { SmsSaveYourselfPhase2(connection); }
void save_yourself_done(SmsConn connection, SmPointer, Bool success) {
    std::printf("save-yourself-done success=%d\n", success ? 1 : 0);
    std::fflush(stdout);
    SmsDie(connection);
}
void close_connection(SmsConn connection, SmPointer, int count, char** reasons) {
    SmFreeReasons(count, reasons);
    if (session().client == connection) session().client = nullptr;
    SmsCleanUp(connection);
}
void set_properties(SmsConn, SmPointer, int count, SmProp** properties) {
    for (int i = 0; i < count; ++i) SmFreeProperty(properties[i]);
    std::free(properties);
}
void delete_properties(SmsConn, SmPointer, int count, char** names) {
    for (int i = 0; i < count; ++i) std::free(names[i]);
    std::free(names);
}
void get_properties(SmsConn connection, SmPointer) { SmsReturnProperties(connection, 0, nullptr); }

Status new_client(SmsConn, SmPointer, unsigned long* mask, SmsCallbacks* callbacks, char**) {
    *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
            SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask | SmsSaveYourselfDoneProcMask |
            SmsCloseConnectionProcMask | SmsSetPropertiesProcMask | SmsDeletePropertiesProcMask |
            SmsGetPropertiesProcMask;
    callbacks->register_client.callback = register_client;
    callbacks->interact_request.callback = interact_request;
    callbacks->interact_done.callback = interact_done;
    callbacks->save_yourself_request.callback = save_yourself_request;
    callbacks->save_yourself_phase2_request.callback = save_yourself_phase2_request;
    callbacks->save_yourself_done.callback = save_yourself_done;
    callbacks->close_connection.callback = close_connection;
    callbacks->set_properties.callback = set_properties;
    callbacks->delete_properties.callback = delete_properties;
    callbacks->get_properties.callback = get_properties;
    return 1;
}

void watch_connection(IceConn connection, IcePointer, Bool opening, IcePointer*) {
    auto& list = session().connections;
    if (opening) {
        list.push_back(connection);
    } else {
        for (auto it = list.begin(); it != list.end(); ++it)
            if (*it == connection) {
                list.erase(it);
                break;
            }
    }
}

// Only this machine's own clients, through the local transport.
Bool local_clients_only(char* host) { return host && std::strncmp(host, "local/", 6) == 0; }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: session_manager PROGRAM [ARGS...]\n");
        return 2;
    }
    struct sigaction on_signal {};
    on_signal.sa_handler = [](int) { g_log_off = 1; };
    sigaction(SIGUSR1, &on_signal, nullptr);
    char error[256] = {};
    if (!SmsInitialize("ostrevalen-tests", "1.0", new_client, nullptr, local_clients_only, sizeof error, error)) {
        std::fprintf(stderr, "session_manager: SmsInitialize: %s\n", error);
        return 1;
    }
    int listener_count = 0;
    IceListenObj* listeners = nullptr;
    if (!IceListenForConnections(&listener_count, &listeners, sizeof error, error)) {
        std::fprintf(stderr, "session_manager: IceListenForConnections: %s\n", error);
        return 1;
    }
    IceAddConnectionWatch(watch_connection, nullptr);
    // A client that ends closes its connection; libICE's own handler would end this process.
    IceSetIOErrorHandler([](IceConn) {});
    std::string address;  // the local transports only
    for (int i = 0; i < listener_count; ++i) {
        IceSetHostBasedAuthProc(listeners[i], local_clients_only);
        char* id = IceGetListenConnectionString(listeners[i]);
        if (id && std::strncmp(id, "local/", 6) == 0) address += (address.empty() ? "" : ",") + std::string(id);
        std::free(id);
    }

    const pid_t child = fork();
    if (child == 0) {
        setenv("SESSION_MANAGER", address.c_str(), 1);
        signal(SIGUSR1, SIG_DFL);
        execvp(argv[1], argv + 1);
        std::perror("session_manager: exec");
        _exit(127);
    }

    const auto deadline = Clock::now() + std::chrono::seconds(60);
    int status = 0;
    bool ended = false;
    while (Clock::now() < deadline) {
        if (waitpid(child, &status, WNOHANG) == child) {
            ended = true;
            break;
        }
        if (g_log_off && session().registered && !session().asked && session().client) {
            session().asked = true;
            SmsSaveYourself(session().client, SmSaveBoth, True, SmInteractStyleAny, False);
        }
        std::vector<pollfd> watched;
        for (int i = 0; i < listener_count; ++i)
            watched.push_back({IceGetListenConnectionNumber(listeners[i]), POLLIN, 0});
        for (IceConn connection : session().connections)
            watched.push_back({IceConnectionNumber(connection), POLLIN, 0});
        poll(watched.data(), watched.size(), 50);
        for (int i = 0; i < listener_count; ++i) {
            if (!(watched[static_cast<std::size_t>(i)].revents & POLLIN)) continue;
            IceAcceptStatus accepted;
            IceConn connection = IceAcceptConnection(listeners[i], &accepted);
            if (!connection) continue;
            IceConnectStatus state = IceConnectPending;
            while (state == IceConnectPending &&
                   IceProcessMessages(connection, nullptr, nullptr) != IceProcessMessagesIOError)
                state = IceConnectionStatus(connection);
        }
        // Only the connections that have something to read: IceProcessMessages waits for a message.
        const std::vector<IceConn> open = session().connections;
        for (std::size_t i = 0; i < open.size() && listener_count + i < watched.size(); ++i) {
            if (!(watched[static_cast<std::size_t>(listener_count) + i].revents & (POLLIN | POLLHUP))) continue;
            if (IceProcessMessages(open[i], nullptr, nullptr) == IceProcessMessagesIOError) IceCloseConnection(open[i]);
        }
    }
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        say("timeout");
        return 1;
    }
    std::printf("exit %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    IceFreeListenObjs(listener_count, listeners);
    return 0;
}
