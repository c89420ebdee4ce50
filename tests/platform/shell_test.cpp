// The shell stand-in starts the desktop's opener directly: an address is one argument, never text
// that a shell reads.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/library.h"
#include "platform/modules/shell32.h"

namespace {

class Shell : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so this must be a writable array.
        char folder[] = "/tmp/ostrevalen-shell-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        folder_ = folder;
        // Records how many arguments it got and each one on its own line.
        std::ofstream(folder_ + "/xdg-open")
            << "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } > '" << folder_
            << "/args.tmp' && mv '" << folder_ << "/args.tmp' '" << folder_ << "/args'\n";
        chmod((folder_ + "/xdg-open").c_str(), 0755);
        const char* path = std::getenv("PATH");
        old_path_ = path ? path : "/usr/bin:/bin";
        // The old PATH stays behind the new folder because the script itself needs mv.
        setenv("PATH", (folder_ + ":" + old_path_).c_str(), 1);
        open_ = reinterpret_cast<platform::ShellExecuteFunction*>(
            platform::GetProcAddress(platform::LoadLibraryA("Shell32.dll"), "ShellExecuteA"));
        ASSERT_NE(open_, nullptr);
    }
    void TearDown() override {
        setenv("PATH", old_path_.c_str(), 1);
        std::system(("rm -rf '" + folder_ + "'").c_str());
    }
    // The opener runs on its own, so this polls for up to 200 × 10 ms, about 2 s. The script
    // renames a finished file into place, so a file that opens is complete.
    std::string recorded() {
        for (int i = 0; i < 200; ++i) {
            std::ifstream in(folder_ + "/args");
            if (in) {
                std::stringstream text;
                text << in.rdbuf();
                return text.str();
            }
            usleep(10000);
        }
        return "";
    }
    std::string folder_, old_path_;
    platform::ShellExecuteFunction* open_ = nullptr;
};

TEST_F(Shell, AnAddressWithShellSyntaxReachesTheOpenerAsOneArgumentAndRunsNothing) {
    const std::string marker = folder_ + "/ran";
    const std::string address =
        "http://www.example.com/$(touch " + marker + ");touch " + marker + "|`touch " + marker + "` *";
    EXPECT_GT(open_(nullptr, "open", address.c_str(), nullptr, "", platform::SW_SHOWNORMAL), 32);
    // A count of 1 shows that neither the space nor the * split or expanded the address. Waiting
    // for the record also puts the marker check after the opener has run.
    EXPECT_EQ(recorded(), "1\n" + address + "\n");
    EXPECT_NE(access(marker.c_str(), F_OK), 0) << "a shell ran part of the address";
}

TEST_F(Shell, NoOpenerOrNoAddressIsReportedAndNothingStarts) {
    EXPECT_LE(open_(nullptr, "open", nullptr, nullptr, "", platform::SW_SHOWNORMAL), 32);
    EXPECT_LE(open_(nullptr, "open", "", nullptr, "", platform::SW_SHOWNORMAL), 32);
    EXPECT_LE(open_(nullptr, "print", "http://www.example.com", nullptr, "", platform::SW_SHOWNORMAL), 32);
    setenv("PATH", "/nonexistent", 1);
    EXPECT_LE(open_(nullptr, "open", "http://www.example.com", nullptr, "", platform::SW_SHOWNORMAL), 32);
}

}  // namespace
