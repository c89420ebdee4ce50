// The error output's one writer: its one prefix, the call and the system's words, and one line
// whatever the words hold.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

#include "platform/error_line.h"

namespace {

// What `write` puts on the error output.
std::string written(const std::function<void()>& write_lines) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return "no pipe";
    const int saved = dup(STDERR_FILENO);
    dup2(pipe_ends[1], STDERR_FILENO);
    close(pipe_ends[1]);
    write_lines();
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    close(pipe_ends[0]);
    return text;
}

TEST(ErrorLine, OnePrefixAndOneLineWhateverTheWordsHold) {
    const struct {
        std::string text, line;
    } cases[] = {
        {"known devices are off for this run", "ostrevalen: known devices are off for this run\n"},
        {"sqlite3_step: disk I/O error\nsecond line", "ostrevalen: sqlite3_step: disk I/O error second line\n"},
        {"a\r\nb\tc\x1B[31m", "ostrevalen: a  b c [31m\n"},
        {"", "ostrevalen: \n"},
    };
    for (const auto& c : cases) EXPECT_EQ(written([&] { platform::ErrorLine(c.text); }), c.line) << c.text;
}

TEST(ErrorLine, ACallThatFailedCarriesItsNameAndTheSystemsWords) {
    EXPECT_EQ(written([] { platform::ErrorLine("socket(AF_PACKET)", EPERM); }),
              "ostrevalen: socket(AF_PACKET): Operation not permitted\n");
    EXPECT_EQ(written([] { platform::ErrorLine("cap_set_proc", EINVAL, "refusing to run with a capability held"); }),
              "ostrevalen: cap_set_proc: Invalid argument; refusing to run with a capability held\n");
}

// A fault says why from what it carries: the errno, the library's words, both, or that the call
// failed at all.
TEST(ErrorLine, AFaultSaysWhyFromItsErrnoOrItsWords) {
    const struct {
        platform::Fault fault;
        std::string text;
    } cases[] = {
        {{"open /home/u/.local/share/ostrevalen", ENOSPC, {}},
         "open /home/u/.local/share/ostrevalen: No space left on device"},
        {{"PRAGMA quick_check", 0, "database disk image is malformed"},
         "PRAGMA quick_check: database disk image is malformed"},
        {{"open /x", ELOOP, "a symbolic link, not followed"},
         "open /x: a symbolic link, not followed, Too many levels of symbolic links"},
        {{"SELECT networks", 0, {}}, "SELECT networks: failed"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.fault.text(), c.text);
    EXPECT_EQ(written([] {
                  platform::ErrorLine(platform::Fault{"fsync", EIO, {}}, "the list is not saved");
              }),
              "ostrevalen: fsync: Input/output error; the list is not saved\n");
}

}  // namespace
