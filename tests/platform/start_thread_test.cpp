// The one way a thread is started: named as asked, and refused without an exception when the
// system has no thread to give (here a process limit the child lowers for itself).
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/thread.h"

namespace {

TEST(StartThread, NamesTheThreadItStarts) {
    std::string name;
    std::thread thread = platform::StartJoinableThread("named-thread", [&name] {
        char read[16] = {};
        pthread_getname_np(pthread_self(), read, sizeof read);
        name = read;
    });
    ASSERT_TRUE(thread.joinable());
    thread.join();
    EXPECT_EQ(name, "named-thread");
}

TEST(StartThread, ARefusedThreadIsNoneAndFalseNotAnEnd) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Root's threads are not limited: the child becomes nobody first.
        if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(10);
        const rlimit one{1, 1};  // this process alone already reaches it
        if (setrlimit(RLIMIT_NPROC, &one) != 0) _exit(11);
        bool ran = false;
        try {
            if (platform::StartJoinableThread("refused", [&ran] { ran = true; }).joinable()) _exit(12);
            if (platform::StartThread("refused", [&ran] { ran = true; })) _exit(13);
        } catch (...) {
            _exit(15);
        }
        _exit(ran ? 14 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "10/11: could not set up, 12/13: a thread was started anyway, 14: it ran, 15: the refusal was thrown";
}

}  // namespace
