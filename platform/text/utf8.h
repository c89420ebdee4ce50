// UTF-8, read and written in one place, and the one rule for the characters that are not shown as
// they are: every name from the network and every note typed passes through it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::utf8 {

// The character that begins at `at` (< text.size()). `valid` only for the shortest form of a code
// point up to U+10FFFF that is no surrogate; otherwise `size` is what to skip: the lead byte and as
// many continuation bytes as it announces and are there.
struct Character {
    char32_t code_point = 0;
    std::size_t size = 1;
    bool valid = false;
};
Character Read(std::string_view text, std::size_t at);

// Appends the UTF-8 form of `code_point` (at most U+10FFFF, no surrogate).
void Append(std::string& text, char32_t code_point);

// Characters not shown as they are, so that a name or a note cannot make a row read as something
// else: the controls (C0, DEL, C1), the soft hyphen, the marks and separators that are invisible or
// break lines (U+061C, U+200B-200F, U+2028-2029), the bidirectional embeddings, overrides and
// isolates (U+202A-202E, U+2066-2069) with the rest of their block's invisible format characters
// (U+2060-206F), and the byte order mark (U+FEFF).
bool Hidden(char32_t code_point);

}  // namespace platform::utf8
