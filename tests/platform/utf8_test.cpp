// UTF-8's one reader and writer, and the one rule of hidden characters, as tables.
#include <gtest/gtest.h>

#include <string>

#include "platform/text/utf8.h"

namespace {

using platform::utf8::Character;

TEST(Utf8, ReadsTheShortestFormsAndSaysWhatToSkipOfAnythingElse) {
    struct Case {
        const char* what;
        std::string text;
        Character read;
    };
    const Case cases[] = {
        {"ASCII", "A", {U'A', 1, true}},
        {"two bytes", "\xC3\xA9", {0xE9, 2, true}},
        {"three bytes", "\xE4\xB8\xAD", {0x4E2D, 3, true}},
        {"four bytes", "\xF0\x9F\x99\x82", {0x1F642, 4, true}},
        {"the last code point", "\xF4\x8F\xBF\xBF", {0x10FFFF, 4, true}},
        {"past the last code point", "\xF4\x90\x80\x80", {0x110000, 4, false}},
        {"an overlong two-byte form", "\xC0\xAF", {0x2F, 2, false}},
        {"an overlong three-byte form", "\xE0\x80\xAF", {0x2F, 3, false}},
        {"an overlong four-byte form", "\xF0\x80\x80\xAF", {0x2F, 4, false}},
        {"a surrogate", "\xED\xA0\x80", {0xD800, 3, false}},
        {"a lead byte of no form", "\xF8\x90\x80\x80", {0x10000, 4, false}},
        {"a stray continuation byte",
         "\x80"
         "A",
         {0, 1, false}},
        {"cut short by the end", "\xE4\xB8", {0x4E2D >> 6, 2, false}},
        {"cut short by the next character",
         "\xE4"
         "A",
         {0x4, 1, false}},
    };
    for (const Case& c : cases) {
        const Character read = platform::utf8::Read(c.text, 0);
        EXPECT_EQ(read.valid, c.read.valid) << c.what;
        EXPECT_EQ(read.size, c.read.size) << c.what;
        if (c.read.valid) {
            EXPECT_EQ(static_cast<unsigned>(read.code_point), static_cast<unsigned>(c.read.code_point)) << c.what;
        }
    }
}

TEST(Utf8, WritesWhatItReadsAtEveryLengthsEdges) {
    for (const char32_t c : {U'\0', U'\x7F', U'\x80', U'\x7FF', U'\x800', U'\xFFFF', U'\x10000', U'\x10FFFF'}) {
        std::string text;
        platform::utf8::Append(text, c);
        const Character read = platform::utf8::Read(text, 0);
        EXPECT_TRUE(read.valid) << static_cast<unsigned>(c);
        EXPECT_EQ(read.size, text.size()) << static_cast<unsigned>(c);
        EXPECT_EQ(static_cast<unsigned>(read.code_point), static_cast<unsigned>(c));
    }
}

TEST(Utf8, HidesTheControlsAndTheCharactersThatReorderOrVanish) {
    for (const char32_t c : {0x00u, 0x09u, 0x1Fu, 0x7Fu, 0x85u, 0x9Fu, 0xADu, 0x61Cu, 0x200Bu, 0x200Eu, 0x200Fu,
                             0x2028u, 0x202Au, 0x202Eu, 0x2060u, 0x2066u, 0x2069u, 0x206Fu, 0xFEFFu})
        EXPECT_TRUE(platform::utf8::Hidden(c)) << std::hex << static_cast<unsigned>(c);
    for (const char32_t c :
         {0x20u, 0x7Eu, 0xA0u, 0xE9u, 0x200Au, 0x2010u, 0x2030u, 0x205Fu, 0x2070u, 0x3000u, 0x4E2Du, 0xFEFEu, 0x1F642u})
        EXPECT_FALSE(platform::utf8::Hidden(c)) << std::hex << static_cast<unsigned>(c);
}

}  // namespace
