// Replacing a file whole or not at all: the new contents in place with the old file's permissions,
// and on a failure the earlier file as it was and no temporary file left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/file_replace.h"

namespace {

namespace fs = std::filesystem;

class FileReplace : public testing::Test {
protected:
    void SetUp() override {
        char folder[] = "/tmp/ostrevalen-replace-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        folder_ = folder;
    }
    void TearDown() override { fs::remove_all(folder_); }
    std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::size_t files() { return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder_), {})); }
    std::string folder_;
};

TEST_F(FileReplace, ANewFileAndAReplacedOneThatKeepsItsPermissions) {
    const std::string path = folder_ + "/list.csv";
    ASSERT_FALSE(platform::ReplaceFileContents(path, "first"));
    EXPECT_EQ(read(path), "first");
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ASSERT_FALSE(platform::ReplaceFileContents(path, std::string("second\0with a zero", 18)));
    EXPECT_EQ(read(path), std::string("second\0with a zero", 18));
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(files(), 1u);
}

TEST_F(FileReplace, AFailureSaysItsCallAndErrnoAndLeavesWhatWasThere) {
    // A folder that is gone.
    auto gone = platform::ReplaceFileContents(folder_ + "/no such folder/list.csv", "x");
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->call, "open");
    EXPECT_EQ(gone->error, ENOENT);
    // A folder in the target's place: the rename fails, the folder and its file stay, and the
    // temporary file is gone.
    const std::string taken = folder_ + "/taken";
    fs::create_directory(taken);
    std::ofstream(taken + "/inside") << "kept";
    auto over_folder = platform::ReplaceFileContents(taken, "x");
    ASSERT_TRUE(over_folder);
    EXPECT_EQ(over_folder->call, "rename");
    EXPECT_EQ(read(taken + "/inside"), "kept");
    EXPECT_EQ(files(), 1u);
    // A name with no file name.
    EXPECT_TRUE(platform::ReplaceFileContents(folder_ + "/", "x"));
}

TEST_F(FileReplace, ALongNameStillGetsATemporaryFileBesideIt) {
    const std::string path = folder_ + "/" + std::string(250, 'n') + ".csv";
    ASSERT_FALSE(platform::ReplaceFileContents(path, "long"));
    EXPECT_EQ(read(path), "long");
    EXPECT_EQ(files(), 1u);
}

}  // namespace
