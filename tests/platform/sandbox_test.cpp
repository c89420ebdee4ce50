// The helper's seccomp filter, installed in a child process: serving still works (a pipe is read and
// written, the time is told, memory is had), and nothing else does.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/raw_helper/sandbox.h"

namespace {

// Runs `check` in a child under the filter; the child's exit code is the number of the first check
// that failed, 0 when all held.
int in_confined_child(int (*check)()) {
    const pid_t child = fork();
    if (child == 0) {
        if (!platform::raw_helper::LockDown() || !platform::raw_helper::ConfineToServing()) _exit(100);
        _exit(check());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200 + WTERMSIG(status);
}

TEST(Sandbox, TheHelperMayServeAndDoNothingElse) {
    EXPECT_EQ(in_confined_child([] {
                  if (socket(AF_INET, SOCK_DGRAM, 0) != -1 || errno != EPERM) return 1;
                  if (socket(AF_PACKET, SOCK_DGRAM, 0) != -1 || errno != EPERM) return 2;
                  if (open("/etc/hostname", O_RDONLY) != -1 || errno != EPERM) return 3;
                  if (openat(AT_FDCWD, "/etc/hostname", O_RDONLY) != -1 || errno != EPERM) return 4;
                  char* const argv[] = {const_cast<char*>("/bin/true"), nullptr};
                  if (execve("/bin/true", argv, nullptr) != -1 || errno != EPERM) return 5;
                  if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != -1 || errno != EPERM) return 6;
                  if (fork() != -1) return 7;
                  // No new code: neither a fresh executable mapping nor a page made executable.
                  if (mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) != MAP_FAILED ||
                      errno != EPERM)
                      return 8;
                  void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
                  if (page == MAP_FAILED) return 9;
                  if (mprotect(page, 4096, PROT_READ | PROT_EXEC) != -1 || errno != EPERM) return 10;
                  if (mprotect(page, 4096, PROT_READ) != 0) return 11;
                  // Of a socket's options, only its type and protocol may be read.
                  int value = 0;
                  socklen_t length = sizeof value;
                  if (getsockopt(0, SOL_SOCKET, SO_RCVBUF, &value, &length) != -1 || errno != EPERM) return 13;
                  if (mmap(nullptr, 4096, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) !=
                          MAP_FAILED ||
                      errno != EPERM)
                      return 12;
                  return 0;
              }),
              0);
}

TEST(Sandbox, WhatServingNeedsStillWorks) {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends), 0);
    static int pair;
    pair = ends[1];
    EXPECT_EQ(in_confined_child([] {
                  timespec now{};
                  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return 1;
                  void* memory = std::malloc(1 << 20);  // a mapping of its own
                  if (!memory) return 2;
                  std::free(memory);
                  int type = 0;
                  socklen_t length = sizeof type;
                  if (getsockopt(pair, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_SEQPACKET) return 4;
                  sockaddr_storage name{};
                  length = sizeof name;
                  if (getsockname(pair, reinterpret_cast<sockaddr*>(&name), &length) != 0) return 5;
                  const char said[] = "served";
                  if (send(pair, said, sizeof said, 0) != static_cast<ssize_t>(sizeof said)) return 3;
                  return 0;
              }),
              0);
    char heard[16] = {};
    EXPECT_EQ(recv(ends[0], heard, sizeof heard, MSG_DONTWAIT), 7);
    EXPECT_STREQ(heard, "served");
    close(ends[0]);
    close(ends[1]);
}

}  // namespace
