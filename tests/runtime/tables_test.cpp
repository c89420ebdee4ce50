// Checked slot access: which index is which run-time error, and that a failure ends the program.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/text/gbk.h"
#include "runtime/error_report.h"
#include "runtime/tables.h"

namespace {

using testing::HasSubstr;

// The run-time error box as it reaches standard error when no window system is running.
std::string box_text(int code) { return platform::GbkToUtf8(运行时_组成错误文本(code, 运行时_错误表(code))); }

// Checks that slots are numbered from 1 up to and including the count, and that any other index
// tried ends the process with exit code 255 and the matching error box on standard error. The
// failing accesses run in the child process of a death test.
TEST(SlotTable, IndexesRunFromOneToTheCount) {
    槽表<Text> table(255);
    table[1] = "first";
    table[255] = "last";
    EXPECT_EQ(table[1], "first");
    EXPECT_EQ(table[255], "last");
    EXPECT_EQ(table.成员数(), 255);
}

class SlotCheckDeath : public testing::TestWithParam<std::pair<int, int>> {};

// Each pair is an index and its error code: below 1 gives 4, above the count of 255 gives 1.
TEST_P(SlotCheckDeath, BadIndexIsARunTimeErrorEndingWithMinusOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto [index, code] = GetParam();
    EXPECT_EXIT(
        {
            槽表<Text> table(255);
            (void)table[index];
        },
        testing::ExitedWithCode(255), HasSubstr(box_text(code)));
}

INSTANTIATE_TEST_SUITE_P(Cases, SlotCheckDeath,
                         testing::Values(std::pair{0, 4}, std::pair{-1, 4}, std::pair{-100000, 4}, std::pair{256, 1}));

// Index 1 passes the lower bound, then exceeds a count of 0, hence code 1 and not 4.
TEST(SlotCheckDeath, AnyIndexIntoAnEmptyTableIsCodeOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            槽表<Text> table;
            (void)table[1];
        },
        testing::ExitedWithCode(255), HasSubstr(box_text(1)));
}

TEST(SlotCheckDeath, ByteArraysAreCheckedAlike) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ByteArray hardware = 取空白字节集(6);
    EXPECT_EQ(字节集成员(hardware, 6), 0);
    // The failing access ends only the child, so the test goes on to the next case.
    EXPECT_EXIT((void)字节集成员(hardware, 7), testing::ExitedWithCode(255), HasSubstr(box_text(1)));
    ByteArray absent;
    EXPECT_EXIT((void)字节集成员(absent, 4), testing::ExitedWithCode(255), HasSubstr(box_text(1)));
}

}  // namespace
