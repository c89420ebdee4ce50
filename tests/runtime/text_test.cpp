// The text helpers against the examples and edge cases they must meet.
#include <gtest/gtest.h>

#include "runtime/text.h"

namespace {

// Feeds fixed inputs to the text helpers and compares exact results; the helpers are called
// directly and the tests share no state. Lengths and cuts count bytes of GBK, in which a Chinese
// character takes two, so some cases deliberately split one.
struct IntegerCase {
    const char* text;
    std::int32_t expected;
};

class TextToInteger : public testing::TestWithParam<IntegerCase> {};

TEST_P(TextToInteger, ReadsLikeTheProgramsOwnConversion) {
    EXPECT_EQ(到整数(GetParam().text), GetParam().expected) << GetParam().text;
}

// Reading skips leading blanks, takes a sign and digits, and stops at the first other character,
// so "0x1F" is 0. Too large values keep their low 32 bits: 4294967297 is 2^32 + 1 and gives 1, and
// 2147483648 becomes the lowest 32-bit integer.
INSTANTIATE_TEST_SUITE_P(Cases, TextToInteger,
                         testing::Values(IntegerCase{"50", 50}, IntegerCase{"12abc", 12}, IntegerCase{"  \t12", 12},
                                         IntegerCase{"-7", -7}, IntegerCase{"+8", 8}, IntegerCase{"", 0},
                                         IntegerCase{"abc", 0}, IntegerCase{"0x1F", 0},
                                         IntegerCase{"５０", 50},       // full-width digits
                                         IntegerCase{"　４２", 42},     // full-width space, then digits
                                         IntegerCase{"－５", -5},       // full-width minus
                                         IntegerCase{"4294967297", 1},  // wraps modulo 2^32
                                         IntegerCase{"2147483648", -2147483647 - 1}, IntegerCase{"-4294967295", 1},
                                         IntegerCase{"中50", 0},  // another double-byte character stays and is no digit
                                         IntegerCase{"7\xB5", 7}));  // a lone lead byte at the end is dropped

// Six pairs of digits and five dashes make 17 bytes, so the cut drops the trailing dash. A length
// past the end returns the whole text, and zero or less returns none.
TEST(TextHelpers, LeftPartCountsBytesAndMayCutACharacter) {
    EXPECT_EQ(取文本左边("00-1A-2B-3C-4D-5E-", 17), "00-1A-2B-3C-4D-5E");
    EXPECT_EQ(取文本左边("abc", 5), "abc");
    EXPECT_EQ(取文本左边("abc", 0), "");
    EXPECT_EQ(取文本左边("abc", -3), "");
    EXPECT_EQ(取文本左边("中文", 3), std::string("中文").substr(0, 3));
    EXPECT_EQ(文本长度("中文"), 4);
}

TEST(TextHelpers, IntegersAndBytesRoundTripLowestByteFirst) {
    const ByteArray bytes = 到字节集(0x0700A8C0u);  // 192.168.0.7 as it lies in memory
    EXPECT_EQ(bytes, (ByteArray{0xC0, 0xA8, 0x00, 0x07}));
    EXPECT_EQ(取字节集整数(bytes), 0x0700A8C0u);
    // The missing high bytes count as zero: 0x01 + 0x02 * 256 is 0x0201.
    EXPECT_EQ(取字节集整数(ByteArray{0x01, 0x02}), 0x0201u);  // short arrays read as padded
    EXPECT_EQ(取字节集整数(ByteArray{}), 0u);
}

TEST(TextHelpers, NumberTexts) {
    // A byte must come out as its decimal number, not as the character with that code.
    EXPECT_EQ(到文本(static_cast<std::uint8_t>(255)), "255");
    EXPECT_EQ(到文本(static_cast<std::uint8_t>(0)), "0");
    EXPECT_EQ(到文本(static_cast<std::int32_t>(-42)), "-42");
    // No leading zero is added, so a caller that needs two digits must pad.
    EXPECT_EQ(取十六进制文本(0), "0");
    EXPECT_EQ(取十六进制文本(10), "A");
    EXPECT_EQ(取十六进制文本(255), "FF");
    EXPECT_EQ(取十六进制文本(0xF0), "F0");
}

// One third shows the thirteen digits. 1e13 would need fourteen, so it switches to exponent form,
// as 0.00001 does for being so small.
TEST(TextHelpers, RealNumbersUseThirteenSignificantDigits) {
    const std::pair<double, const char*> cases[] = {
        {0.0, "0"},         {0.01, "0.01"}, {0.1, "0.1"},     {1.0, "1"},
        {12.34, "12.34"},   {30.0, "30"},   {10.05, "10.05"}, {1.0 / 3.0, "0.3333333333333"},
        {0.00001, "1e-05"}, {1e13, "1e+13"}};
    for (const auto& [value, expected] : cases) EXPECT_EQ(到文本(value), expected) << value;
}

TEST(TextHelpers, PointerTextsAndConcatenation) {
    EXPECT_EQ(指针到文本(nullptr), "");
    EXPECT_EQ(指针到文本(""), "");
    EXPECT_EQ(指针到文本("10.0.0.5"), "10.0.0.5");
    EXPECT_EQ(连接文本("正在扫描(", Text(), "1.2.3.4", ")IP"), "正在扫描(1.2.3.4)IP");
}

}  // namespace
