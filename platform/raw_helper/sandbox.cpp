// no_new_privs and dumpable through prctl, the system call filter through libseccomp.
#include "platform/raw_helper/sandbox.h"

#include <seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>

#include <cerrno>
#include <initializer_list>

namespace platform::raw_helper {

bool LockDown() { return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0; }

bool ConfineToServing() {
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ERRNO(EPERM));
    if (!filter) return false;
    // What the serving loop calls, and what the C and C++ libraries call beneath it (memory, time,
    // locks, signals returning, the end).
    const int allowed[] = {
        SCMP_SYS(read),
        SCMP_SYS(write),
        SCMP_SYS(writev),
        SCMP_SYS(recvfrom),
        SCMP_SYS(recvmsg),
        SCMP_SYS(sendto),
        SCMP_SYS(sendmsg),
        SCMP_SYS(poll),
        SCMP_SYS(ppoll),
        SCMP_SYS(close),
        SCMP_SYS(clock_gettime),
        SCMP_SYS(gettimeofday),
        SCMP_SYS(clock_nanosleep),
        SCMP_SYS(nanosleep),
        SCMP_SYS(brk),
        SCMP_SYS(munmap),
        SCMP_SYS(mremap),  // keeps a mapping's protection: it makes nothing executable
        SCMP_SYS(madvise),
        SCMP_SYS(futex),
        SCMP_SYS(rt_sigreturn),
        SCMP_SYS(rt_sigprocmask),
        SCMP_SYS(sigaltstack),
        SCMP_SYS(getpid),
        SCMP_SYS(gettid),
        SCMP_SYS(getrandom),
        SCMP_SYS(sched_yield),
        SCMP_SYS(restart_syscall),
        SCMP_SYS(exit),
        SCMP_SYS(exit_group),
        SCMP_SYS(newfstatat),
        SCMP_SYS(fstat),
        // A name query's socket, which its client passes: the names it is bound and connected to.
        SCMP_SYS(getsockname),
        SCMP_SYS(getpeername),
        // The machine's pace: turns under a lock on the helper's network namespace, opened before.
        SCMP_SYS(flock),
    };
    bool ok = true;
    for (const int call : allowed) ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0) == 0;
    // And its type and protocol (UDP), but no other option of any socket.
    for (const scmp_datum_t option : {SO_TYPE, SO_PROTOCOL})
        ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(getsockopt), 2, SCMP_A1(SCMP_CMP_EQ, SOL_SOCKET),
                                    SCMP_A2(SCMP_CMP_EQ, option)) == 0;
    // Memory, but no new code: every library the helper runs is mapped by now, so a mapping or a
    // change of protection that asks for PROT_EXEC can only be code that came in through a socket.
    // (The sanitizer builds' run-time maps its shadow and its allocator's memory without it.)
    for (const int call : {SCMP_SYS(mmap), SCMP_SYS(mprotect)})
        ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 1, SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0)) == 0;
    ok = ok && seccomp_load(filter) == 0;
    seccomp_release(filter);
    return ok;
}

}  // namespace platform::raw_helper
