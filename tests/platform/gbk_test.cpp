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

// A bad sequence costs only its own bytes: the character after it survives.
TEST(Gbk, ABadSequenceTakesNothingOfTheCharacterAfterIt) {
    const std::pair<const char*, const char*> gbk_to_utf8[] = {
        {"\x81\x20x", "\xEF\xBF\xBD x"},     // a lead byte before a blank, which cannot trail
        {"\x81\x7Fx", "\xEF\xBF\xBD\x7Fx"},  // nor can DEL
        {"\xFE\x30",
         "\xEF\xBF\xBD"
         "0"},  // a digit begins GB18030's four-byte forms, not GBK's
        {"a\x81", "a\xEF\xBF\xBD"},
    };
    for (const auto& [in, out] : gbk_to_utf8) EXPECT_EQ(platform::GbkToUtf8(in), out) << in;
    const std::pair<const char*, const char*> utf8_to_gbk[] = {
        {"\xE4\xB8x", "?x"},  // a three-byte lead with one continuation, then a letter
        {"\xC3(", "?("},
        {"\x80y", "?y"},
    };
    for (const auto& [in, out] : utf8_to_gbk) EXPECT_EQ(platform::Utf8ToGbk(in), out) << in;
}

}  // namespace
