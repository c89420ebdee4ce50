// The rule for interrupted calls: a call is tried again while it says EINTR, its other failures
// and their errno come back as they are, and a read that a real signal interrupts still gets its
// bytes.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "platform/net/retry.h"
#include "platform/net/unique_fd.h"

namespace {

using platform::Interrupted;
using platform::RetryOnInterrupt;

TEST(Retry, TriesAgainOnlyWhileInterrupted) {
    struct Case {
        int interruptions;
        int last_result;
        int last_errno;
    };
    for (const Case& c : {Case{0, 7, 0}, Case{3, 7, 0}, Case{2, -1, EAGAIN}, Case{0, -1, EBADF}, Case{1, 0, 0}}) {
        int calls = 0;
        const int result = RetryOnInterrupt([&] {
            if (calls++ < c.interruptions) {
                errno = EINTR;
                return -1;
            }
            errno = c.last_errno;
            return c.last_result;
        });
        EXPECT_EQ(result, c.last_result) << c.interruptions;
        EXPECT_EQ(calls, c.interruptions + 1);
        if (result < 0) {
            EXPECT_EQ(errno, c.last_errno);
        }
    }
}

TEST(Retry, InterruptedIsAFailureWithEintrOnly) {
    errno = EINTR;
    EXPECT_TRUE(Interrupted(-1));
    EXPECT_FALSE(Interrupted(0));  // a result that is no failure, whatever errno holds
    errno = EAGAIN;
    EXPECT_FALSE(Interrupted(-1));
}

void on_signal(int) {}

// A read blocked on an empty pipe is interrupted by a signal whose handler does not restart it;
// the bytes written after the signal still reach it.
TEST(Retry, AReadThatASignalInterruptsGetsTheBytesAfterIt) {
    struct sigaction action {};
    action.sa_handler = on_signal;  // no SA_RESTART: the read fails with EINTR
    struct sigaction before {};
    ASSERT_EQ(sigaction(SIGUSR1, &action, &before), 0);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const platform::UniqueFd out(ends[0]), in(ends[1]);

    std::atomic<int> tries{0};
    char got = 0;
    ssize_t result = 0;
    std::thread reader([&] {
        result = RetryOnInterrupt([&] {
            ++tries;
            return read(out.get(), &got, 1);
        });
    });
    while (tries == 0) std::this_thread::yield();
    // Signal until the reader has been interrupted at least once, then give it its byte.
    for (int i = 0; i < 2000 && tries < 2; ++i) {
        pthread_kill(reader.native_handle(), SIGUSR1);
        usleep(1000);
    }
    ASSERT_EQ(write(in.get(), "x", 1), 1);
    reader.join();
    sigaction(SIGUSR1, &before, nullptr);
    EXPECT_GE(tries, 2);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(got, 'x');
}

}  // namespace
