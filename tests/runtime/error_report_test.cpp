// The error box's composed text, the bound-function table, and the end without clean-up.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/text/gbk.h"
#include "platform/library.h"
#include "platform/process.h"
#include "runtime/bound_functions.h"
#include "runtime/error_report.h"
#include "runtime/program_end.h"

namespace {

using testing::HasSubstr;

// Checks the composed error text directly, and the paths that end the process in death tests,
// where a child process runs the statement and the parent matches its exit code and standard
// error. The text is composed in GBK but arrives on standard error as UTF-8, so expected messages
// with Chinese text are converted first. A failed binding in the function table ends through the
// same report, with code 0 and therefore no code line.
TEST(ErrorText, HasACodeLineOnlyForACodeAndAMessageLineOnlyForAMessage) {
    EXPECT_EQ(运行时_组成错误文本(1, "数组成员引用下标超出定义范围"),
              "运行时出错!\r\n\r\n错误代码：1\r\n\r\n错误信息：数组成员引用下标超出定义范围\r\n");
    EXPECT_EQ(运行时_组成错误文本(0, "载入启动窗口失败"), "运行时出错!\r\n\r\n错误信息：载入启动窗口失败\r\n");
    // The blank line after the code belongs to the code line, so it remains when no message
    // follows.
    EXPECT_EQ(运行时_组成错误文本(4, ""), "运行时出错!\r\n\r\n错误代码：4\r\n\r\n");
    EXPECT_EQ(运行时_组成错误文本(0, ""), "运行时出错!\r\n\r\n");
}

// A code without an entry, such as 2, gives an empty text.
TEST(ErrorText, TableHoldsTheTwoCheckMessages) {
    EXPECT_EQ(运行时_错误表(1), "数组成员引用下标超出定义范围");
    EXPECT_EQ(运行时_错误表(4), "数组成员引用下标必须大于等于1");
    EXPECT_EQ(运行时_错误表(2), "");
}

// Writes to standard error because that is the stream a death test captures.
void print_cleanup() { std::fputs("cleanup ran\n", stderr); }

TEST(ErrorReportDeath, EndsWithMinusOneWithoutTheCleanup) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // An exit status keeps only the low eight bits, so -1 is seen as 255. The routine is
    // registered just so that its missing output proves it was skipped.
    EXPECT_EXIT(
        {
            运行时_注册清理例程(print_cleanup);
            运行时_报告错误(0, "x");
        },
        testing::ExitedWithCode(255), testing::Not(HasSubstr("cleanup ran")));
}

TEST(ProgramEndDeath, RunsTheCleanupOnceAndEndsWithTheCode) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The pattern must match the whole output, which fixes the order, clean-up before resources,
    // and rules out a second run of either.
    EXPECT_EXIT(
        {
            platform::SetUserInterfaceThread();
            运行时_注册清理例程(print_cleanup);
            运行时_登记资源([] { std::fputs("resources released\n", stderr); });
            运行时_结束程序(3);
        },
        testing::ExitedWithCode(3), testing::MatchesRegex("cleanup ran\nresources released\n"));
}

TEST(BoundFunctions, BindOnceAndLoadNothingTheSecondTime) {
    外部函数表类 table({{"ws2_32.dll", "inet_addr"}, {"", "ShellExecuteA"}});
    void* first = table.绑定(0);
    ASSERT_NE(first, nullptr);
    // Taken after the first binding, which may itself load the library; only the repeated call
    // must leave the count unchanged.
    const long loads = platform::LibraryLoadCount();
    EXPECT_EQ(table.绑定(0), first);
    EXPECT_EQ(platform::LibraryLoadCount(), loads);
    // A function without a library is found in the standard libraries.
    EXPECT_NE(table.绑定(1), nullptr);
    // The upper-case library name must lead to the same address as the binding made without a
    // library.
    EXPECT_EQ(platform::GetProcAddress(platform::LoadLibraryA("SHELL32.DLL"), "ShellExecuteA"), table.绑定(1));
}

struct BindFailure {
    const char* library;
    const char* function;
    const char* message;
};

class BoundFunctionDeath : public testing::TestWithParam<BindFailure> {};

TEST_P(BoundFunctionDeath, MissingLibraryOrFunctionIsReportedByName) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const BindFailure failure = GetParam();
    const std::string expected = platform::GbkToUtf8(运行时_组成错误文本(0, failure.message));
    EXPECT_EXIT(
        {
            外部函数表类 table(std::vector<外部函数表类::定义>{{failure.library, failure.function}});
            table.绑定(0);
        },
        testing::ExitedWithCode(255), HasSubstr(expected));
}

// With an empty library name the message leaves out the quoted name altogether; a name with a path
// in it is reported just as it was given.
INSTANTIATE_TEST_SUITE_P(
    Cases, BoundFunctionDeath,
    testing::Values(BindFailure{"IPHLPAPI.DLL", "SendARPX",
                                "无法找到指定DLL库文件“IPHLPAPI.DLL”中的输出命令“SendARPX”"},
                    BindFailure{"nosuch.dll", "SendARP", "无法找到指定DLL库文件“nosuch.dll”中的输出命令“SendARP”"},
                    BindFailure{"../../bin/x", "SendARP", "无法找到指定DLL库文件“../../bin/x”中的输出命令“SendARP”"},
                    BindFailure{"", "NoSuchExport", "无法找到指定DLL库文件中的输出命令“NoSuchExport”"}));

}  // namespace
