// GBK <-> UTF-8 at the window-system boundary, including bytes and characters that do not convert.
#include <gtest/gtest.h>

#include "platform/gbk.h"

namespace {

TEST(Gbk, RoundTripsTheProgramsTexts) {
    const std::string gbk = "正在扫描(192.168.0.7)IP";
    EXPECT_EQ(platform::GbkToUtf8(gbk), reinterpret_cast<const char*>(u8"正在扫描(192.168.0.7)IP"));
    EXPECT_EQ(platform::Utf8ToGbk(platform::GbkToUtf8(gbk)), gbk);
}

TEST(Gbk, InvalidBytesAndUnrepresentableCharactersAreReplaced) {
    EXPECT_EQ(platform::GbkToUtf8("a\xFF"), "a\xEF\xBF\xBD");
    EXPECT_EQ(platform::GbkToUtf8("ab\xB5"), "ab\xEF\xBF\xBD");  // a lone lead byte at the end
    EXPECT_EQ(platform::Utf8ToGbk(reinterpret_cast<const char*>(u8"x\U0001F600y")), "x?y");
}

}  // namespace
