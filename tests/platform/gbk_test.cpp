// GBK <-> UTF-8 at the window-system boundary, including bytes and characters that do not convert.
#include <gtest/gtest.h>

#include "platform/text/gbk.h"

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

// Names that come in from outside: the resolver's UTF-8 in the program's GBK, as the ANSI API gives
// it, and the GBK of a NetBIOS name, its bad bytes as '?' where it is to be shown as such.
TEST(Gbk, NamesFromOutside) {
    const std::pair<const char8_t*, const char*> utf8_to_gbk[] = {
        {u8"客厅电视.lan", "\xBF\xCD\xCC\xFC\xB5\xE7\xCA\xD3.lan"},
        {u8"Jörg-PC.lan", "J?rg-PC.lan"},  // GBK has no ö
        {u8"Jörgs-iPhone-🙂.local", "J?rgs-iPhone-?.local"},
        {u8"café", "caf\xA8\xA6"},  // but the accented letters of pinyin
        {u8"€5",
         "\x80"
         "5"},  // and code page 936's euro sign
    };
    for (const auto& [in, out] : utf8_to_gbk)
        EXPECT_EQ(platform::Utf8ToGbk(reinterpret_cast<const char*>(in)), out) << out;
    const std::pair<const char*, const char8_t*> gbk_to_utf8[] = {
        {"\xB2\xE2\xCA\xD4\xBB\xFA", u8"测试机"},
        {"PC\xFF", u8"PC?"},
        {"\xB2\xE2\xCA", u8"测?"},
        {"\xAA\xA1x", u8"?x"},  // the user-defined area: no character that sender and reader share
    };
    for (const auto& [in, out] : gbk_to_utf8)
        EXPECT_EQ(platform::GbkToUtf8(in, "?"), reinterpret_cast<const char*>(out)) << in;
}

}  // namespace
