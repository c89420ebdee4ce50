// main() for the in-process window tests.
#include "tests/support/gui_test_main.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

#include "platform/library.h"
#include "platform/process.h"
#include "platform/raw_helper_client/raw_helper_client.h"
#include "platform/window.h"

namespace test_support {

std::string install_recording_opener() {
    // A death test's child process runs the test again from its start: it records into its
    // parent's file, so that the parent can read what the child opened.
    if (const char* installed = std::getenv("OSTREVALEN_RECORDING_OPENER")) return std::string(installed) + "/opened";
    char folder[] = "/tmp/ostrevalen-opener-XXXXXX";
    if (!mkdtemp(folder)) return {};
    const std::string log = std::string(folder) + "/opened";
    const std::string script = std::string(folder) + "/xdg-open";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << log << "'\n";
    chmod(script.c_str(), 0755);
    const char* path = std::getenv("PATH");
    setenv("PATH", (std::string(folder) + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
    setenv("OSTREVALEN_RECORDING_OPENER", folder, 1);
    return log;
}

std::vector<std::string> opened_pages(const std::string& log, std::size_t expected) {
    std::vector<std::string> pages;
    // The opener runs detached from the program and may finish after it.
    for (int attempt = 0; attempt < 100; ++attempt) {
        pages.clear();
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);) pages.push_back(line);
        if (pages.size() >= expected) break;
        usleep(20000);
    }
    return pages;
}

}  // namespace test_support

#if defined(__SANITIZE_THREAD__)
#include "tests/tsan_suppressions.h"
// The suppressions a ThreadSanitizer build of a test program needs, whatever its environment.
extern "C" const char* __tsan_default_suppressions() { return kTsanSuppressions; }
#endif

// What a test program must open while it still holds its capabilities (a capture of the frames
// the program sends, for the tests on the test network); nothing by default.
__attribute__((weak)) void test_support::before_capabilities_are_dropped() {}

int main(int argc, char** argv) {
    // As the program does: the window system and every test run with no capability.
    test_support::before_capabilities_are_dropped();
    platform::raw_helper::StartAndDropCapabilities(platform::LibraryFolder() + "/raw-helper");
    testing::InitGoogleTest(&argc, argv);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    platform::InitialiseWindowSystem(argc, argv);
    // Ended at once, as the program itself ends: detached workers may still be running, and must not
    // see the globals destroyed under them.
    platform::ExitProcess(RUN_ALL_TESTS());
}
