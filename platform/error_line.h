// The one writer of the program's lines on the error output, for both of its processes: one prefix,
// and one line whatever the words it is given hold.
#pragma once

#include <unistd.h>

#include <string>
#include <string_view>
#include <system_error>

namespace platform {

// `text` with each line break or other control (the words of SQLite or of the system may hold one)
// made a space: one line stays one line.
inline std::string OneLine(std::string_view text) {
    std::string line;
    for (const char c : text) line += static_cast<unsigned char>(c) < 0x20 || c == '\x7F' ? ' ' : c;
    return line;
}

// Writes "ostrevalen: " and `text` as one line (OneLine), with one write, so that lines of two
// threads never mix.
inline void ErrorLine(std::string_view text) {
    std::string line = "ostrevalen: " + OneLine(text) + '\n';
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line.data(), line.size());
}

// A call that failed with `error` (an errno): "call: the system's words", then "; " and `then`.
inline void ErrorLine(std::string_view call, int error, std::string_view then = {}) {
    std::string text(call);
    text += ": " + std::error_code(error, std::generic_category()).message();
    if (!then.empty()) text += "; " + std::string(then);
    ErrorLine(text);
}

}  // namespace platform
