// Libraries opened by their Windows names, and the ways binding by name fails.
#include <gtest/gtest.h>

#include "platform/library.h"

namespace {

// Both spellings must give the same handle, yet each load is paired with a free of its own, and
// the second free must succeed too.
TEST(Library, WindowsNamesAreCaseInsensitive) {
    platform::HMODULE upper = platform::LoadLibraryA("IPHLPAPI.DLL");
    platform::HMODULE lower = platform::LoadLibraryA("iphlpapi.dll");
    ASSERT_NE(upper, nullptr);
    EXPECT_EQ(upper, lower);
    EXPECT_NE(platform::GetProcAddress(upper, "SendARP"), nullptr);
    EXPECT_EQ(platform::GetProcAddress(upper, "sendarp"), nullptr);  // function names are exact
    EXPECT_TRUE(platform::FreeLibrary(upper));
    EXPECT_TRUE(platform::FreeLibrary(lower));
}

TEST(Library, MissingLibrariesAndNamesThatReachOutsideTheFolderFail) {
    // Besides a missing library and an empty name, these try a relative path, an absolute one and
    // a trailing parent folder: a name with a path in it must not open anything.
    for (const char* name :
         {"nosuch.dll", "", "../ostrevalen/iphlpapi", "/lib/x86_64-linux-gnu/libc.so.6", "iphlpapi.dll/.."})
        EXPECT_EQ(platform::LoadLibraryA(name), nullptr) << name;
    EXPECT_EQ(platform::LoadLibraryA(nullptr), nullptr);
    // A failed load may be passed straight on: the lookup gives null for a null module.
    EXPECT_EQ(platform::GetProcAddress(nullptr, "SendARP"), nullptr);
}

TEST(Library, EveryStandInExportsWhatTheProgramCalls) {
    const std::pair<const char*, const char*> exports[] = {
        {"kernel32.dll", "CreateThread"}, {"ws2_32.dll", "inet_addr"},     {"ws2_32.dll", "inet_ntoa"},
        {"IPHLPAPI.DLL", "SendARP"},      {"icmp.dll", "IcmpCreateFile"},  {"icmp.dll", "IcmpSendEcho"},
        {"icmp.dll", "IcmpCloseHandle"},  {"Shell32.dll", "ShellExecuteA"}};
    for (const auto& [library, function] : exports) {
        platform::HMODULE module = platform::LoadLibraryA(library);
        // A missing library ends the test here, since the lookup needs a module; a missing
        // function is only recorded, so the remaining pairs are still checked.
        ASSERT_NE(module, nullptr) << library;
        EXPECT_NE(platform::GetProcAddress(module, function), nullptr) << function;
    }
}

}  // namespace
